// Checks an ECMAScript regular expression (as read with the "v" flag) and rewrites it in ICU syntax.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Returns the same expression in ICU regular-expression syntax, with ECMAScript's meaning kept
// where the two differ: "." stops only at ECMAScript line terminators, "$" only at the end,
// \d \w \s \b are the ECMAScript sets, named groups become numbered ones, a class that holds
// strings (\q{...}, properties of strings such as \p{RGI_Emoji}) becomes an alternation of its
// strings, longest first, then its code points. An expression that ECMAScript rejects is an
// InvalidRegExp error. `source` must be valid UTF-8.
//
// Known differences from ECMAScript that remain: case-insensitive classes close over ICU's full
// case closure where ECMAScript uses simple case folding only; the translation refuses a group
// name used twice even in different alternatives. Back references, quantified groups that can
// match empty or hold groups, and unbounded lookbehind are left to BacktrackingRegexp, whose
// answers are ECMAScript's.
[[nodiscard]] std::expected<std::string, UrlPatternError> translate_ecmascript_regexp(std::string_view source);

// One set of the translation ("[...]" or "\p{...}") in ICU's set-pattern syntax, whose
// operators are "&" and "-" where regular-expression sets write "&&" and "--".
std::string unicode_set_pattern(std::string_view icu_set);

}  // namespace vildra::url_pattern
