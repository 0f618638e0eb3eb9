// The code points that may not appear in a host, and the wider set that may not appear in a domain.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vildra::url::detail {

// Bit 0: forbidden host code point; bit 1: forbidden domain code point (the host ones, C0
// controls, "%" and U+007F). All of them are ASCII, so a byte test is a code point test.
constexpr std::array<std::uint8_t, 256> make_forbidden_table()
{
    std::array<std::uint8_t, 256> table{};
    for (const char ch : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
        table[static_cast<unsigned char>(ch)] = 3;
    for (unsigned b = 0; b <= 0x1F; ++b)
        table[b] |= 2;
    table['%'] |= 2;
    table[0x7F] |= 2;
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kForbiddenCodePoints = make_forbidden_table();

inline bool is_forbidden_host_code_point(unsigned char byte) noexcept { return (kForbiddenCodePoints[byte] & 1) != 0; }

inline bool is_forbidden_domain_code_point(unsigned char byte) noexcept
{
    return (kForbiddenCodePoints[byte] & 2) != 0;
}

}  // namespace vildra::url::detail
