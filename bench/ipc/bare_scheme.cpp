// The IPC benchmark's baseline: a bare WebKitGTK web view, configured as the application's, with one
// custom scheme that answers every POST at once, registered as the application registers its IPC
// scheme (secure, CORS-enabled, the answer's headers in the header map). The difference to the application's round trip
// is what the bridge, the call reading, the permission table and the dispatch add.
//
//     bench_bare_scheme URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "bench/common/bare_web_view.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace {

using vildra::gtk::GObjectPtr;

void answer(WebKitURISchemeRequest* request, gpointer) noexcept
{
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
    // Read the body as the application does, so both sides pay for it.
    if (auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {
        char chunk[4096];
        while (g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr) > 0) { }
    }
    static constexpr char kBody[] = "\"Vildra AI\"";
    auto stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream.get(), sizeof kBody - 1);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    auto context = vildra::bench::make_bare_context("bench.vildra.bare-scheme");
    auto settings = vildra::bench::make_bare_settings();
    webkit_web_context_register_uri_scheme(context.get(), "bare-ipc", answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare-ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-ipc");

    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings.get(), nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare scheme");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    return 0;
}
