// Percent-encode sets as one bit table, and the encoder and decoder built on it.
#include "platform/base/url/percent_encode.hpp"

#include <array>
#include <cstddef>

namespace vildra::url {

namespace {

// The enum value is the bit index in a uint8_t, so every set's value must be below 8.
constexpr std::uint8_t bit(PercentEncodeSet set) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set)); }

constexpr void add(std::array<std::uint8_t, 256>& table, std::string_view bytes, std::uint8_t bits)
{
    for (const char ch : bytes)
        table[static_cast<unsigned char>(ch)] |= bits;
}

// One byte per input byte; bit N set means the byte is in set N. Sets nest (query inside path
// inside userinfo, and so on), so each character list adds its bit to every wider set too.
constexpr std::array<std::uint8_t, 256> make_table()
{
    std::array<std::uint8_t, 256> table{};
    const std::uint8_t all = 0xFF;
    // C0 controls, 0x7F and every non-ASCII byte are in all sets. Each byte of a UTF-8 sequence is
    // therefore encoded on its own, so "é" becomes "%C3%A9".
    for (unsigned b = 0; b < 0x20; ++b)
        table[b] = all;
    for (unsigned b = 0x7F; b < 0x100; ++b)
        table[b] = all;
    // Each mask holds a set's bit plus the bits of every wider set, so a byte listed for a narrow
    // set is encoded by all the wider ones too.
    const std::uint8_t from_query = bit(PercentEncodeSet::Query) | bit(PercentEncodeSet::SpecialQuery) |
                                    bit(PercentEncodeSet::Path) | bit(PercentEncodeSet::Userinfo) |
                                    bit(PercentEncodeSet::Component) | bit(PercentEncodeSet::FormUrlencoded);
    const std::uint8_t from_path = bit(PercentEncodeSet::Path) | bit(PercentEncodeSet::Userinfo) |
                                   bit(PercentEncodeSet::Component) | bit(PercentEncodeSet::FormUrlencoded);
    const std::uint8_t from_userinfo =
        bit(PercentEncodeSet::Userinfo) | bit(PercentEncodeSet::Component) | bit(PercentEncodeSet::FormUrlencoded);
    const std::uint8_t from_component = bit(PercentEncodeSet::Component) | bit(PercentEncodeSet::FormUrlencoded);
    // Fragment sits outside the nesting chain, so its bytes are added here and on '`'. Fragment
    // leaves '#' unencoded.
    add(table, " \"<>", from_query | bit(PercentEncodeSet::Fragment));
    add(table, "#", from_query);
    add(table, "`", from_path | bit(PercentEncodeSet::Fragment));
    // The apostrophe is encoded only in the special query and form sets, and "!()~" only in form
    // encoding.
    add(table, "'", bit(PercentEncodeSet::SpecialQuery) | bit(PercentEncodeSet::FormUrlencoded));
    add(table, "?^{}", from_path);
    add(table, "/:;=@[\\]|", from_userinfo);
    add(table, "$%&+,", from_component);
    add(table, "!()~", bit(PercentEncodeSet::FormUrlencoded));
    return table;
}

constexpr std::array<std::uint8_t, 256> kSets = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char ch) noexcept
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

}  // namespace

bool is_in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept
{
    return (kSets[byte] & bit(set)) != 0;
}

// Unencoded bytes are copied as whole runs with one append each. Each encoded byte becomes '%' and
// two upper-case hex digits, so a space becomes "%20".
void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set)
{
    const std::uint8_t mask = bit(set);
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((kSets[byte] & mask) == 0)
            continue;
        out.append(utf8.data() + run_start, i - run_start);
        const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(encoded, 3);
        run_start = i + 1;
    }
    out.append(utf8.data() + run_start, utf8.size() - run_start);
}

std::string percent_encode(std::string_view utf8, PercentEncodeSet set)
{
    std::string out;
    out.reserve(utf8.size());
    append_percent_encoded(out, utf8, set);
    return out;
}

// A '%' followed by two hex digits in any case becomes that byte, so "%41" gives "A". Any other
// '%', as in "%4" or "%zz", is copied as it is. The result is not checked to be valid UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace vildra::url
