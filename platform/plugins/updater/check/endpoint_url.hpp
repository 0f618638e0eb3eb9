// Filling an endpoint text's placeholders with the running system's values.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/base/url/url.hpp"
#include "platform/plugins/updater/check/updater_error.hpp"

namespace vildra::updater {

struct EndpointValues {
    std::string_view current_version;  // the version's text form, encoded here
    std::string_view target;
    std::string_view arch;
    std::string_view bundle_type;
};

// The version text with every byte 0x00 to 0x1F, 0x7F, "+" and every byte above 0x7F written as "%XX"
// (upper-case hexadecimal).
std::string encode_version_for_url(std::string_view version);

// Replaces every occurrence of each placeholder, first the percent-encoded forms a parsed URL gives
// braces ("%7B%7Bcurrent_version%7D%7D", then target, arch, bundle_type), then the plain forms
// ("{{current_version}}", ...), in that order.
std::string expand_endpoint(std::string_view endpoint, const EndpointValues& values);

// expand_endpoint, then parsed as a URL; the URL parser's error otherwise.
[[nodiscard]] std::expected<url::Url, UpdaterError> endpoint_url(std::string_view endpoint,
                                                                 const EndpointValues& values);

}  // namespace vildra::updater
