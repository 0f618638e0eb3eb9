// Checks an ECMAScript regular expression (as read with the "v" flag) and rewrites it in ICU syntax.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Returns the same expression in ICU regular-expression syntax, with ECMAScript's meaning kept
// where the two differ: "." stops only at ECMAScript line terminators, "$" only at the end,
// \d \w \s \b are the ECMAScript sets, named groups become numbered ones. An expression that
// ECMAScript rejects (or that uses class strings, which ICU lacks) is an InvalidRegExp error.
// `source` must be valid UTF-8.
std::expected<std::string, UrlPatternError> translate_ecmascript_regexp(std::string_view source);

}  // namespace vildra::url_pattern
