// Tests of base64 decoding: which error each malformed text gives, and round trips of valid text.
#include "platform/base/base64/decode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::base64 {
namespace {

// Copies each byte into a char of the same value, so decoded bytes compare against string literals
// and print readably in failure messages; an empty vector gives an empty string.
std::string as_text(const std::vector<std::byte>& bytes)
{
    std::string out;
    for (std::byte b : bytes)
        out += static_cast<char>(b);
    return out;
}

// A plain encoder (bit by bit, nothing shared with the decoder) to build valid texts.
std::string encode(std::string_view bytes)
{
    // The standard alphabet, where a symbol's index is its six-bit value: 'A' is 0, 'a' is 26, '0'
    // is 52, '+' is 62 and '/' is 63.
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // n is how many input bytes this group holds: 3 for every group but possibly the last,
        // which may hold 1 or 2.
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned bits = 0;
        // Bytes past the end count as zero, so the unused low bits of a short group's last symbol
        // are always zero and the output is canonical.
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of n bytes yields n + 1 symbols and then pads; for "f" (0x66), bits is 0x660000,
        // giving symbols 25 ('Z') and 32 ('g') and then two pads: "Zg==".
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

struct Case {
    std::string_view text;
    bool ok;
    std::string_view expected;  // the decoded bytes when ok, else the error text
    std::string_view why;
};

// The expected results fix the order of checks: a text exactly one character past whole groups
// whose last character is neither a symbol nor "=" has that character named first; otherwise
// strays, a misplaced "=" among them, are found front to back, then missing or wrong padding, then
// set unused bits in the last symbol; a text one past whole groups with nothing else wrong fails
// on its length. Errors name the byte in decimal, so 61 is "=" and 10 a line feed.
constexpr Case kCases[] = {
    {"", true, "", "the empty text is valid and decodes to nothing"},
    {"Zg==", true, "f", "two symbols and two pads"},
    {"Zm8=", true, "fo", "three symbols and one pad"},
    {"Zm9v", true, "foo", "a whole group"},
    {"Zm9vYmFy", true, "foobar", "two whole groups"},
    {"QQ==", true, "A", "Q's low four bits are zero: canonical"},
    {"+/+/", true, "\xFB\xFF\xBF", "the two symbols above the letters and digits"},
    {"=", false, "Invalid symbol 61, offset 0.",
     "one character over, but it is \"=\": no early report; front to back, \"=\" cannot start a group"},
    {"A", false, "Invalid input length: 1", "a last group of one symbol"},
    {"AB", false, "Invalid padding", "two symbols without their two pads"},
    {"ABC", false, "Invalid padding", "three symbols without their pad"},
    {"AB=", false, "Invalid padding", "two symbols need two pads, not one"},
    {"Zg=", false, "Invalid padding", "too little padding"},
    {"AB==C", false, "Invalid symbol 61, offset 2.",
     "C is a symbol, so no early report; \"AB==\" is then a group before the last, where \"=\" is a stray"},
    {"A===", false, "Invalid symbol 61, offset 1.", "padding after a single symbol is misplaced"},
    {"====", false, "Invalid symbol 61, offset 0.", "padding cannot start the last group"},
    {"AA=A", false, "Invalid symbol 61, offset 2.", "a symbol after padding: the first pad is reported"},
    {"QR==", false, "Invalid last symbol 82, offset 1.", "R leaves a bit set that no output byte uses"},
    {"Zm9=", false, "Invalid last symbol 57, offset 2.", "9 leaves low bits set in a three-symbol group"},
    {"QR", false, "Invalid padding", "missing padding is reported before the stray low bits"},
    {"Zm9v\n", false, "Invalid symbol 10, offset 4.", "one character over and it is no symbol: named first"},
    {"AA==\n", false, "Invalid symbol 10, offset 4.",
     "the line feed is named even though the \"=\" at offset 2 comes earlier"},
    {"!AAA\n", false, "Invalid symbol 10, offset 4.", "the exception beats a stray at offset 0 too"},
    {"!AAAA\n", false, "Invalid symbol 33, offset 0.", "two characters over: no exception, front to back"},
    {"AB\n", false, "Invalid symbol 10, offset 2.", "a line feed inside the last group"},
    {"Zg==Zg==", false, "Invalid symbol 61, offset 2.", "padding beyond the last group"},
    {"AA==AA", false, "Invalid symbol 61, offset 2.", "padding in a group before the last"},
    {"AAAA=", false, "Invalid symbol 61, offset 4.",
     "one \"=\" over: no early report; the last group starts with \"=\""},
    {"AAAA====", false, "Invalid symbol 61, offset 4.", "a whole group of padding"},
    {"AAAAA", false, "Invalid input length: 5", "the text's length, whatever the groups before"},
    {"-_", false, "Invalid symbol 45, offset 0.", "URL-safe letters are not symbols; the first is named"},
    {"Zg-_", false, "Invalid symbol 45, offset 2.", "URL-safe letters in the last group"},
    {",", false, "Invalid symbol 44, offset 0.", "one character over and no symbol"},
    {"Zm9v YmFy", false, "Invalid symbol 32, offset 4.", "a blank in the middle"},
    {"Zm9vYmF\xC3", false, "Invalid symbol 195, offset 7.", "a byte above 0x7F"},
    {"A\xC3", false, "Invalid symbol 195, offset 1.", "a stray beats the missing padding"},
    {"Zm9vY===", false, "Invalid symbol 61, offset 5.", "one symbol then padding in the last group"},
};

// ASSERT on the outcome stops the whole test at the first case whose success or failure is wrong
// and prints what decode gave instead; the values themselves are compared with EXPECT, so every
// mismatch of text is shown.
TEST(Base64Decode, GivesTheResultOfEachCase)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\": " << c.why);
        auto decoded = decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.ok) << (decoded ? as_text(*decoded) : decoded.error().message());
        if (c.ok) {
            EXPECT_EQ(as_text(*decoded), c.expected);
        } else {
            EXPECT_EQ(decoded.error().message(), c.expected);
        }
    }
}

// Compares whole error values: InvalidLength carries 0 as its symbol and the text's length as its
// position, while the symbol errors carry the offending byte and its offset.
TEST(Base64Decode, ErrorValuesCarryCodeSymbolAndPosition)
{
    EXPECT_EQ(decode("Zm9v\n").error(), (DecodeError{DecodeErrorCode::InvalidSymbol, 10, 4}));
    EXPECT_EQ(decode("AAAAA").error(), (DecodeError{DecodeErrorCode::InvalidLength, 0, 5}));
    EXPECT_EQ(decode("QR==").error(), (DecodeError{DecodeErrorCode::InvalidLastSymbol, 'R', 1}));
    EXPECT_EQ(decode("Zg=").error().code, DecodeErrorCode::InvalidPadding);
}

TEST(Base64Decode, RoundTripsEveryLengthAndByte)
{
    // The fixed seed gives the same bytes on every run, so a failing length reproduces; lengths 0
    // to 200 cover each remainder modulo 3, so groups with two pads, one pad and none.
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 200; ++length) {
        std::string bytes(length, '\0');
        for (char& b : bytes)
            b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        SCOPED_TRACE(length);
        auto decoded = decode(encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(as_text(*decoded), bytes);
    }
    // Every byte value from 0 to 255 appears in one text.
    std::string all_bytes;
    for (int b = 0; b < 256; ++b)
        all_bytes += static_cast<char>(b);
    auto decoded = decode(encode(all_bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(as_text(*decoded), all_bytes);
}

TEST(Base64Decode, ReportsTheFirstStrayAtEveryOffset)
{
    // 212 characters: 53 whole groups, so strays land in whole 32-character blocks, in rounds of
    // four groups, in single groups and in the last group alike.
    std::string valid = encode(std::string(159, 'x'));
    // 159 bytes are 53 groups of three, so 212 symbols and no padding.
    ASSERT_EQ(valid.size(), 212u);
    for (std::size_t offset = 0; offset < valid.size(); ++offset) {
        // A printable byte outside the alphabet, a line feed, and the two URL-safe letters, which
        // the decoder must still refuse.
        for (char stray : {'*', '\n', '-', '_'}) {
            std::string text = valid;
            text[offset] = stray;
            if (offset + 10 < text.size())
                text[offset + 10] = '!';  // a later stray must not be the one reported
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", byte " << int(stray));
            EXPECT_EQ(decode(text).error(),
                      (DecodeError{DecodeErrorCode::InvalidSymbol, static_cast<std::uint8_t>(stray), offset}));
        }
    }
    // Stops short of the last group, where a "=" can be taken as padding and so leads to other
    // errors.
    for (std::size_t offset = 0; offset + 4 < valid.size(); ++offset) {
        std::string text = valid;
        text[offset] = '=';
        SCOPED_TRACE(testing::Message() << "\"=\" at offset " << offset);
        EXPECT_EQ(decode(text).error(), (DecodeError{DecodeErrorCode::InvalidSymbol, '=', offset}));
    }
}

// Decodes whole groups of valid symbols bit by bit, for comparison.
std::string reference_decode_groups(std::string_view text)
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Only whole groups are read, each packing four six-bit values into 24 bits; each cast keeps
    // the low eight bits of its shift, high byte first. It is given only texts whose characters
    // are all in the alphabet.
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < 4; ++k)
            bits = (bits << 6) | static_cast<unsigned>(kAlphabet.find(text[i + k]));
        out += static_cast<char>(bits >> 16);
        out += static_cast<char>(bits >> 8);
        out += static_cast<char>(bits);
    }
    return out;
}

TEST(Base64Decode, ClassifiesEveryByteAtEveryPlaceOfALongText)
{
    // Long enough that whole blocks of 32 characters are decoded together where the processor
    // allows: each byte value is tried at each offset of the first blocks.
    std::string bytes;
    // i * 37 + 11 wraps through varied byte values once cast; 144 bytes make 48 whole groups, 192
    // symbols with no padding, so any symbol put at any offset still decodes.
    for (int i = 0; i < 144; ++i)
        bytes += static_cast<char>(i * 37 + 11);
    const std::string valid = encode(bytes);
    ASSERT_EQ(valid.size(), 192u);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Offsets 0 to 95 cover the first three 32-character blocks.
    for (std::size_t offset = 0; offset < 96; ++offset) {
        for (int value = 0; value < 256; ++value) {
            const char c = static_cast<char>(value);
            std::string text = valid;
            text[offset] = c;
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", byte " << value);
            auto decoded = decode(text);
            // "=" is not in kAlphabet and the last group is never touched, so "=" is expected to
            // fail as InvalidSymbol like any other byte outside the alphabet.
            if (kAlphabet.find(c) != std::string_view::npos) {
                ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
                ASSERT_EQ(as_text(*decoded), reference_decode_groups(text));
            } else {
                ASSERT_FALSE(decoded.has_value());
                ASSERT_EQ(decoded.error(),
                          (DecodeError{DecodeErrorCode::InvalidSymbol, static_cast<std::uint8_t>(value), offset}));
            }
        }
    }
}

TEST(Base64Decode, RefusesEveryNonCanonicalLastSymbol)
{
    // For each last symbol of "Q?==" and "QQ?=", only those without unused bits decode.
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // For example, 'Q' (16) decodes in both texts, 'E' (4) only in the second since 4 & 0x0F is 4
    // but 4 & 0x03 is 0, and 'B' (1) in neither.
    for (std::size_t v = 0; v < 64; ++v) {
        const char symbol = kAlphabet[v];
        SCOPED_TRACE(symbol);
        auto one = decode(std::string("Q") + symbol + "==");
        EXPECT_EQ(one.has_value(), (v & 0x0F) == 0);
        if (!one) {
            EXPECT_EQ(one.error(),
                      (DecodeError{DecodeErrorCode::InvalidLastSymbol, static_cast<std::uint8_t>(symbol), 1}));
        }
        // The leading "AAAA" puts the last group at offset 4, so its third symbol, the one tested,
        // sits at offset 6.
        auto two = decode(std::string("AAAAQQ") + symbol + "=");
        EXPECT_EQ(two.has_value(), (v & 0x03) == 0);
        if (!two) {
            EXPECT_EQ(two.error(),
                      (DecodeError{DecodeErrorCode::InvalidLastSymbol, static_cast<std::uint8_t>(symbol), 6}));
        }
    }
}

TEST(Base64Decode, DecodeIntoWritesTheFrontOfTheBuffer)
{
    // Three bytes per started group of four characters: 1 and 4 both give 3, and 5 and 8 give 6,
    // without looking at padding.
    EXPECT_EQ(decoded_capacity(0), 0u);
    EXPECT_EQ(decoded_capacity(1), 3u);
    EXPECT_EQ(decoded_capacity(4), 3u);
    EXPECT_EQ(decoded_capacity(5), 6u);
    EXPECT_EQ(decoded_capacity(8), 6u);

    // The buffer has room for 6 bytes; the returned count tells how much of its front was written,
    // 4 bytes for "Zm9vYg==", and only that much is compared.
    std::vector<std::byte> buffer(decoded_capacity(8), std::byte{0xEE});
    auto written = decode_into("Zm9vYg==", buffer);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, 4u);
    buffer.resize(*written);
    EXPECT_EQ(as_text(buffer), "foob");
}

TEST(Base64DecodeDeathTest, DecodeIntoStopsOnATooSmallBuffer)
{
    std::vector<std::byte> buffer(5);
    // "Zm9vYmFy" decodes to 6 bytes, one more than the buffer holds; the empty pattern accepts any
    // output, so only the death of the process is checked.
    EXPECT_DEATH((void)decode_into("Zm9vYmFy", buffer), "");
}

}  // namespace
}  // namespace vildra::base64
