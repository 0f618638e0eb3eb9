// The total a Content-Length header announces, read the way the download's progress report needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vildra::updater {

// The number in `value` when it is made only of visible ASCII characters and reads as a decimal
// number with an optional leading "+"; none otherwise (blanks, a sign "-", other text, too large).
std::optional<std::uint64_t> content_length_total(std::string_view value);

}  // namespace vildra::updater
