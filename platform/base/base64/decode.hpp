// Strict base64 decoding: standard alphabet, padding required, canonical last symbol, exact error texts.
//
// Accepted text: groups of four symbols from "A"-"Z", "a"-"z", "0"-"9", "+", "/"; the last group may
// instead be two symbols and "==" or three symbols and "=". Nothing else is accepted anywhere: no
// "-" or "_", no blanks or line breaks, no "=" before the last group, no missing or extra padding.
// The bits of the last symbol that no output byte uses must be zero ("QR==" is refused, "QQ==" is
// the byte "A"). The empty text is valid and decodes to no bytes.
//
// Which fault is reported: the text is examined from the front and the first offending character
// wins, except that a text whose length leaves one character over after whole groups of four, and
// whose last character is neither a symbol nor "=", reports that last character (so "Zm9v\n" names
// the line feed). Within the last group, a misplaced "=" or a stray character is reported before
// a single lone symbol ("Invalid input length"), that before incomplete padding ("Invalid
// padding"), and that before stray low bits ("Invalid last symbol").
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::base64 {

enum class DecodeErrorCode {
    InvalidSymbol,      // a character that is not a symbol, or an "=" that is not final padding
    InvalidLength,      // the text ends in a group with a single symbol
    InvalidLastSymbol,  // the last symbol carries bits that no output byte uses
    InvalidPadding,     // the padding does not complete the last group exactly
};

struct DecodeError {
    DecodeErrorCode code = DecodeErrorCode::InvalidPadding;
    std::uint8_t symbol = 0;   // InvalidSymbol, InvalidLastSymbol: the character's byte value
    std::size_t position = 0;  // InvalidSymbol, InvalidLastSymbol: its offset; InvalidLength: the text's length

    // The text the page receives, for instance "Invalid symbol 10, offset 4.".
    std::string message() const;

    bool operator==(const DecodeError&) const = default;
};

// Bytes reserved for decoding a text of `text_length` characters: three for every started group of
// four. The decoded length is at most this, and less only by the padding of the last group.
constexpr std::size_t decoded_capacity(std::size_t text_length)
{
    return text_length / 4 * 3 + (text_length % 4 != 0 ? 3 : 0);
}

// Decodes `text` into a new buffer of exactly the decoded length.
[[nodiscard]] std::expected<std::vector<std::byte>, DecodeError> decode(std::string_view text);

// Decodes `text` into the front of `output` and returns how many bytes were written. `output` must
// hold at least decoded_capacity(text.size()) bytes (checked in every build: a shorter one stops the
// process, since it can only be a caller's bug). On failure `output` may hold some decoded bytes.
[[nodiscard]] std::expected<std::size_t, DecodeError> decode_into(std::string_view text, std::span<std::byte> output);

}  // namespace vildra::base64
