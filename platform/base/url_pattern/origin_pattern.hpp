// Compiles the URL pattern of a remote origin rule: which remote pages may call native commands.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "platform/base/url_pattern/url_pattern.hpp"
#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Reads `text` as a whole-URL pattern text without base URL and compiles it case-sensitively,
// with these defaults: a hostname without port admits only the scheme's default port; an absent
// or empty search or hash, and an absent, empty or "/" pathname, admit anything; username and
// password, unless given, admit anything. So "https://example.com" admits every https page of
// that host on port 443, and "https://*.example.com" every page of its subdomains at any depth.
// The pattern is immutable: share it between grants and threads.
[[nodiscard]] std::expected<std::shared_ptr<const UrlPattern>, UrlPatternError> compile_origin_pattern(
    std::string_view text);

}  // namespace vildra::url_pattern
