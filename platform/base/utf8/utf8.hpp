// UTF-8 checks and the repair of ill-formed text, as the Encoding Standard's decoder does it.
#pragma once

#include <string>
#include <string_view>

namespace vildra::utf8 {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, as the Encoding Standard's
// UTF-8 decoder does; well-formed text comes back unchanged.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace vildra::utf8
