// UTF-8 helpers for pattern texts: walking code points of valid text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vildra::url_pattern {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads the code point that starts at `pos` of valid UTF-8 text and moves `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Reads the code point that ends just before `end` of valid UTF-8 text.
char32_t last_code_point(std::string_view text);

void append_code_point(std::string& out, char32_t code_point);

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace vildra::url_pattern
