// Splits a whole-URL pattern text ("https://*.example.com/:id") into component pattern texts.
#pragma once

#include <expected>
#include <string_view>

#include "platform/base/url_pattern/url_pattern_error.hpp"
#include "platform/base/url_pattern/url_pattern_init.hpp"

namespace vildra::url_pattern {

// The components the text gives, as pattern texts; a text with a hostname and no port gets the
// port "" (only the default port matches). The result carries no base URL. `input` must be
// valid UTF-8.
[[nodiscard]] std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

}  // namespace vildra::url_pattern
