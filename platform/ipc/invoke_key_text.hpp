// The per-launch invoke key as the bridge sends it: 32 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vildra::ipc {

inline std::string invoke_key_text(const std::array<std::uint8_t, 16>& key)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.size() * 2);
    for (const std::uint8_t byte : key) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace vildra::ipc
