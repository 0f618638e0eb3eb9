// Reads the proxy variables in the order that lets the scheme's own variable win over ALL_PROXY.
#include "platform/plugins/updater/http/proxy_from_environment.hpp"

#include <initializer_list>

namespace vildra::updater {

namespace {

std::optional<std::string> first_set(const environment::Environment& environment,
                                     std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        // An empty value is treated as unset, so the lookup falls through to the next name in the
        // list.
        if (auto value = environment.variable(name); value && !value->empty())
            return value;
    }
    return std::nullopt;
}

}  // namespace

ProxyChoice proxy_from_environment(std::string_view scheme, const environment::Environment& environment)
{
    ProxyChoice choice;
    if (scheme == "https")
        choice.proxy = first_set(environment, {"HTTPS_PROXY", "https_proxy"});
    else if (scheme == "http")
        choice.proxy = first_set(environment, {"HTTP_PROXY", "http_proxy"});
    // ALL_PROXY is used only when the scheme's own variable gives nothing, or when the scheme is
    // neither http nor https.
    if (!choice.proxy)
        choice.proxy = first_set(environment, {"ALL_PROXY", "all_proxy"});
    // Here the lower-case name is read first, the reverse of the proxy variables. The list applies
    // whichever proxy was chosen.
    choice.no_proxy = first_set(environment, {"no_proxy", "NO_PROXY"});
    return choice;
}

}  // namespace vildra::updater
