// The dictionary form of a URL pattern or of a URL to match, and its processing into components.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Each member absent means "not given". Texts are UTF-8.
struct UrlPatternInit {
    std::optional<std::string> protocol{};
    std::optional<std::string> username{};
    std::optional<std::string> password{};
    std::optional<std::string> hostname{};
    std::optional<std::string> port{};
    std::optional<std::string> pathname{};
    std::optional<std::string> search{};
    std::optional<std::string> hash{};
    std::optional<std::string> base_url{};

    friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// Pattern: the values are pattern texts, kept as written (base URL parts are escaped as
// patterns). Url: the values are URL parts, canonicalised; absent components become "".
enum class InitKind { Pattern, Url };

// Fills components from the base URL where the init leaves them out (each component inherits
// only while no earlier one is given), resolves a relative pathname against the base's, strips
// the ":", "?" and "#" separators and, for InitKind::Url, canonicalises every value.
[[nodiscard]] std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(const UrlPatternInit& init,
                                                                                      InitKind kind);

}  // namespace vildra::url_pattern
