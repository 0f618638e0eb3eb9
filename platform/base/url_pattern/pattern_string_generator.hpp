// Writes a part list back as a normalised pattern text, the form the component getters return.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/part.hpp"

namespace vildra::url_pattern {

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

// Backslash before every pattern syntax character, so that the text matches itself literally.
std::string escape_pattern_string(std::string_view text);

}  // namespace vildra::url_pattern
