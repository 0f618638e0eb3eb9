// The navigation policy: the site and its subdomains stay in the window, every other host goes to the
// default handler.
#pragma once

#include <functional>
#include <string_view>

#include "platform/base/url/url.hpp"

namespace vildra::desktop {

enum class Navigation { Stay, OpenExternally };

// An address without a host stays; so does one whose host, as the parser serialises it, is `site_domain`
// or ends with "." and `site_domain` (byte for byte). The scheme, port and credentials play no part.
Navigation decide_navigation(const url::Url& url, std::string_view site_domain);

// Opens an address with the default handler and waits for the launch; failures are the opener's.
using OpenExternally = std::function<void(std::string_view address)>;

// True lets the web view go on; false cancels it after the address went to `open_externally`.
bool allow_navigation(const url::Url& url, std::string_view site_domain, const OpenExternally& open_externally);

}  // namespace vildra::desktop
