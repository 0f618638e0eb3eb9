// A compiled Unix shell-style glob pattern, matched against a whole text such as a window label.
//
// Syntax, byte by byte (labels are ASCII; UTF-8 text is treated as its bytes, so "?" matches one
// byte of a multi-byte character, not the character):
//   *        any run of bytes, empty or not, "/" included
//   ?        exactly one byte
//   [...]    one byte of the class; "[!...]" and "[^...]" match one byte not in it. Inside, "a-z" is
//            the inclusive byte range, a "]" right after "[" (or after "[!" / "[^") is a member, a
//            "-" first, last or right after a range is a member, "\" makes the next byte a plain
//            member, and "[:name:]" adds a named class in its ASCII meaning (alnum, alpha, blank,
//            cntrl, digit, graph, lower, print, punct, space, upper, xdigit; no byte above 0x7F).
//   \x       the byte x itself
//   other    itself, case-sensitively
// A leading "." is an ordinary byte. For every pattern that compiles, matches() agrees with
// fnmatch(3) called with flags 0 in the C locale.
//
// compile() refuses, with an error value, what fnmatch would silently treat as something else or as
// never matching: a class without its closing "]", a reversed range such as "[z-a]", a range with a
// named class at one end, an unknown class name, collating symbols and equivalence classes
// ("[.x.]", "[=x=]"), and a lone "\" at the very end of the pattern.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::glob {

enum class GlobErrorCode {
    UnterminatedClass,        // "[" without its closing "]"
    ReversedRange,            // a range whose end byte is below its start byte, such as "[z-a]"
    RangeWithNamedClass,      // "[a-[:digit:]]": a named class cannot be a range's end
    UnknownNamedClass,        // "[[:letters:]]": not one of the twelve names
    UnsupportedClassElement,  // "[[.x.]]" or "[[=x=]]"
    TrailingEscape,           // the pattern ends with a "\" that has nothing to escape
};

struct GlobError {
    GlobErrorCode code = GlobErrorCode::UnterminatedClass;
    std::size_t position = 0;  // byte offset in the pattern where the fault starts
    std::string detail;        // the whole description, pattern included

    std::string message() const { return detail; }
};

class GlobPattern {
public:
    [[nodiscard]] static std::expected<GlobPattern, GlobError> compile(std::string_view pattern);

    // Whether the whole of `text` matches. Runs in O(pattern x text) at worst: a mismatch after a
    // "*" only moves that star's start forward by one byte, it never re-tries earlier stars.
    bool matches(std::string_view text) const;

    // The pattern text as given to compile().
    const std::string& text() const { return m_text; }

private:
    enum class TokenKind : std::uint8_t { Byte, AnyByte, Class, Star };
    struct Token {
        TokenKind kind;
        std::uint8_t byte;          // for Byte
        std::uint32_t class_index;  // for Class: index into m_classes
    };

    class Compiler;

    bool token_matches(const Token& token, unsigned char c) const;

    std::string m_text;
    std::vector<Token> m_tokens;              // consecutive stars folded into one
    std::vector<std::bitset<256>> m_classes;  // negation already applied
};

}  // namespace vildra::glob
