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

#include "bench/common/bare_web_view.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace {

using vildra::gtk::GObjectPtr;

// Its own folder name, so a bare window never reads the application's website data.
constexpr const char* kIdentifier = "bench.vildra.bare-window";

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    auto context = vildra::bench::make_bare_context(kIdentifier);
    auto settings = vildra::bench::make_bare_settings();
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The window owns the view once it is added; until then the floating reference keeps it.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                content.get(), "settings", settings.get(), nullptr));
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
