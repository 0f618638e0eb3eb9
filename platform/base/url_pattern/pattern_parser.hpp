// Parses one component's pattern text into parts, encoding fixed text through a callback.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/part.hpp"
#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Canonicalises a piece of fixed text for its component (percent-encoding, host rules, ...).
using EncodingCallback = std::expected<std::string, UrlPatternError> (*)(std::string_view);

// `input` must be valid UTF-8.
[[nodiscard]] std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                                     const PatternOptions& options,
                                                                                     EncodingCallback encode);

}  // namespace vildra::url_pattern
