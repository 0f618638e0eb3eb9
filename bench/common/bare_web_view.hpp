// The web context and settings of the benchmarks' bare programs: configured as the application's main
// window configures its web view (persistent website data in the XDG data and cache folders, the
// content sandbox, the web-browser cache model, the same user agent and web settings), so that a
// comparison shows what the application adds on top of the toolkit and the engine.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "src/main/user_agent.hpp"

namespace vildra::bench {

// `identifier` names the folders, so a bare program never reads the application's website data.
inline gtk::GObjectPtr<WebKitWebContext> make_bare_context(const std::string& identifier)
{
    using gtk::GObjectPtr;
    const std::string data = std::string(g_get_user_data_dir()) + "/" + identifier;
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier;
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    const std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    return context;
}

inline gtk::GObjectPtr<WebKitSettings> make_bare_settings()
{
    auto settings = gtk::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_user_agent(settings.get(), desktop::user_agent().c_str());
    return settings;
}

}  // namespace vildra::bench
