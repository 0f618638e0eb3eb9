// The start-up benchmark's baseline: one GTK window holding one WebKitGTK web view with the application's settings.
//
// It configures the web view as the application's main window does (inner size 1280 x 840, the same user
// agent and web settings, persistent website data in the XDG data and cache folders, the content
// sandbox, drops disabled) but has no menu, no plugins and no application context, so the benchmark's
// ratio shows what the application adds on top of the toolkit and the engine.
//
//     bare_window URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "src/main/user_agent.hpp"

namespace {

using vildra::gtk::GObjectPtr;

// Its own folder name, so a bare window never reads the application's website data.
constexpr const char* kIdentifier = "bench.vildra.bare-window";

GObjectPtr<WebKitWebContext> make_context()
{
    const std::string data = std::string(g_get_user_data_dir()) + "/" + kIdentifier;
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" + kIdentifier;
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

GObjectPtr<WebKitSettings> make_settings()
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    webkit_settings_set_user_agent(settings.get(), std::string(vildra::desktop::USER_AGENT).c_str());
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    auto context = make_context();
    auto settings = make_settings();
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The window owns the view once it is added; until then the floating reference keeps it.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                              "user-content-manager", content.get(), "settings", settings.get(),
                                              nullptr));
    gtk_drag_dest_unset(view);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
