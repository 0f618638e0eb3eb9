// Content-Length as a progress total: strict digits, one optional "+", no overflow.
#include "platform/plugins/updater/http/content_length.hpp"

#include <limits>

namespace vildra::updater {

std::optional<std::uint64_t> content_length_total(std::string_view value)
{
    // Checked before the sign is removed, so a space, tab or control byte anywhere makes the whole
    // value unusable.
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e)
            return std::nullopt;
    }
    // Only one "+" is dropped: "+" alone becomes empty and gives none, and "++1" fails on its
    // second "+".
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t total = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Stops any step that would pass the maximum: with total 1844674407370955161, digit 6 is
        // refused since (max-6)/10 is 1844674407370955160, while digit 5 gives exactly the
        // maximum.
        if (total > (kMax - digit) / 10)
            return std::nullopt;
        total = total * 10 + digit;
    }
    return total;
}

}  // namespace vildra::updater
