// Classifies a calling page as local or remote by its address.
#include "platform/access/origin_class.hpp"

#include <algorithm>

namespace vildra::access {

namespace {
constexpr std::string_view kLocalHost = "localhost";
}

OriginClass classify_origin(const url::Url& page, const LocalOriginRules& rules)
{
    const std::string& scheme = page.scheme();
    // The application protocol's scheme with host localhost counts as local on any port, with or
    // without a frontend address.
    if (scheme == kAppProtocolScheme && page.has_host() && page.hostname() == kLocalHost)
        return OriginClass::Local;

    if (rules.frontend != nullptr) {
        const url::Url& frontend = *rules.frontend;
        if (scheme == frontend.scheme() && page.has_host() == frontend.has_host() &&
            page.hostname() == frontend.hostname() && page.port_number() == frontend.port_number())
            return OriginClass::Local;
    } else if (scheme == kAppProtocolScheme && page.has_host() && page.hostname() == kLocalHost &&
               !page.port_number()) {
        return OriginClass::Local;
    }

    // A registered custom scheme makes the page local whatever its host or port.
    if (std::find(rules.custom_schemes.begin(), rules.custom_schemes.end(), scheme) != rules.custom_schemes.end())
        return OriginClass::Local;
    return OriginClass::Remote;
}

}  // namespace vildra::access
