// The web context every web view of the application shares: website data, sandbox, downloads.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace vildra::gtk {

// Website data (cookies included) persist under the application's XDG data and cache folders named by
// `identifier`; the web content runs in WebKit's sandbox.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier);

}  // namespace vildra::gtk
