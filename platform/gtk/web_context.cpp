// Creation of the shared web context with persistent website data and the content sandbox.
#include "platform/gtk/web_context.hpp"

#include "platform/base/folders/folders.hpp"
#include "platform/base/folders/join_path.hpp"

namespace vildra::gtk {

GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier)
{
    const auto data = folders::data_folder(identifier);
    const auto cache = folders::cache_folder(identifier);
    // Without a home folder nothing can persist: WebKit then keeps website data in memory only.
    auto manager = data && cache
                       ? GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
                             "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr))
                       : GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (data) {
        // WebKitGTK keeps cookies in memory unless a file is named before the first load.
        const std::string cookies = folders::join_path(*data, "cookies.sqlite");
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // Must be set before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    return context;
}

}  // namespace vildra::gtk
