// UTF-8 walking and repair for pattern texts.
#include "platform/base/url_pattern/code_points.hpp"

namespace vildra::url_pattern {

namespace {

// Length and validity of the UTF-8 sequence at `pos`: returns the number of bytes of a
// well-formed sequence, or 0 with `bad_length` set to the bytes of the maximal ill-formed subpart.
std::size_t sequence_length(std::string_view text, std::size_t pos, std::size_t& bad_length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    bad_length = 1;
    if (lead < 0x80)
        return 1;
    std::size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            lower = 0xA0;
        if (lead == 0xED)
            upper = 0x9F;  // U+D800 to U+DFFF are not scalar values
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (pos + i >= text.size())
            return 0;
        const unsigned char b = byte(pos + i);
        const unsigned char lo = i == 1 ? lower : 0x80;
        const unsigned char hi = i == 1 ? upper : 0xBF;
        if (b < lo || b > hi)
            return 0;
        bad_length = i + 1;
    }
    return needed + 1;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    const char32_t lead = byte(pos);
    if (lead < 0x80) {
        pos += 1;
        return lead;
    }
    if (lead < 0xE0) {
        const char32_t cp = ((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F);
        pos += 2;
        return cp;
    }
    if (lead < 0xF0) {
        const char32_t cp = ((lead & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F);
        pos += 3;
        return cp;
    }
    const char32_t cp = ((lead & 0x07) << 18) | ((byte(pos + 1) & 0x3F) << 12) | ((byte(pos + 2) & 0x3F) << 6)
                        | (byte(pos + 3) & 0x3F);
    pos += 4;
    return cp;
}

char32_t last_code_point(std::string_view text)
{
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return next_code_point(text, start);
}

void append_code_point(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t bad = 0;
        const std::size_t length = sequence_length(text, pos, bad);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t bad = 0;
        const std::size_t length = sequence_length(text, pos, bad);
        if (length == 0) {
            append_code_point(out, kReplacementCharacter);
            pos += bad;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

}  // namespace vildra::url_pattern
