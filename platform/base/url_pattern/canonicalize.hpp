// The canonicalisation of each URL component's text, done by the URL parser on a dummy URL, so
// that a pattern's fixed text is written the way parsed URLs write it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Each returns the empty string for the empty string, and InvalidComponent where the URL parser
// fails. They fit EncodingCallback.
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_protocol(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_username(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_password(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_hostname(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_ipv6_hostname(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_port(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_pathname(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_search(std::string_view value);
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_hash(std::string_view value);

// The port as a URL of scheme `protocol` would hold it: its default port becomes "".
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_port_for_protocol(std::string_view value,
                                                                                         std::string_view protocol);

}  // namespace vildra::url_pattern
