// The proxy a request goes through, as the environment's proxy variables name it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/environment/environment.hpp"

namespace vildra::updater {

struct ProxyChoice {
    // The proxy address for this request; none for a direct connection.
    std::optional<std::string> proxy;
    // Hosts that bypass the proxy (the NO_PROXY list), when one is set.
    std::optional<std::string> no_proxy;
};

// For an address of `scheme` ("http" or "https"): HTTPS_PROXY/https_proxy for https, HTTP_PROXY/http_proxy
// for http, else ALL_PROXY/all_proxy; the upper-case name first in each pair. An empty value counts as
// unset. NO_PROXY is read as no_proxy, then NO_PROXY.
ProxyChoice proxy_from_environment(std::string_view scheme, const environment::Environment& environment);

}  // namespace vildra::updater
