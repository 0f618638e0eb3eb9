// The navigation decision and the hand-over of foreign addresses.
#include "src/main/navigation_policy.hpp"

namespace vildra::desktop {

Navigation decide_navigation(const url::Url& url, std::string_view site_domain)
{
    // file: addresses carry an empty host: that counts as none.
    const std::string host = url.has_host() ? url.hostname() : std::string();
    if (host.empty())
        return Navigation::Stay;
    if (host == site_domain)
        return Navigation::Stay;
    if (host.size() > site_domain.size() && host.ends_with(site_domain) &&
        host[host.size() - site_domain.size() - 1] == '.')
        return Navigation::Stay;
    return Navigation::OpenExternally;
}

bool allow_navigation(const url::Url& url, std::string_view site_domain, const OpenExternally& open_externally)
{
    if (decide_navigation(url, site_domain) == Navigation::Stay)
        return true;
    open_externally(url.href());
    return false;
}

}  // namespace vildra::desktop
