// Well-formedness check and U+FFFD repair of UTF-8, following the Encoding Standard's decoder.
#include "platform/base/utf8/utf8.hpp"

#include <cstddef>

namespace vildra::utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when the byte there starts none. On 0,
// `end` is the index of the first byte that the decoder would read again (the offending one).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t& end) noexcept
{
    const auto lead = static_cast<unsigned char>(text[i]);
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
            upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        if (lead == 0xF4)
            upper = 0x8F;  // nothing above U+10FFFF
    } else {
        end = i + 1;
        return 0;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < needed; ++k, ++j) {
        if (j >= text.size()) {
            end = j;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(text[j]);
        if (byte < lower || byte > upper) {
            end = j;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t end = 0;
        const std::size_t length = sequence_length(text, i, end);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        std::size_t end = 0;
        const std::size_t length = sequence_length(text, i, end);
        if (length == 0) {
            out.append(kReplacement);
            i = end;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace vildra::utf8
