// Whether a calling page is one of the application's own pages or a remote one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/url/url.hpp"

namespace vildra::access {

// The URL scheme of the platform's application protocol, which serves the application's own pages.
inline constexpr std::string_view kAppProtocolScheme = "vildra";

enum class OriginClass { Local, Remote };

// What makes a page local besides the application protocol itself.
struct LocalOriginRules {
    // The frontend address the configuration names; none means the application protocol's root
    // (kAppProtocolScheme, host localhost, no port).
    const url::Url* frontend = nullptr;
    // The custom URL schemes registered with the application.
    std::span<const std::string> custom_schemes;
};

// A page is local when its address (a) has the application protocol's scheme and the host localhost,
// (b) has the scheme, host and port of the frontend address, or (c) has a registered custom scheme.
// Every other page is remote.
OriginClass classify_origin(const url::Url& page, const LocalOriginRules& rules);

}  // namespace vildra::access
