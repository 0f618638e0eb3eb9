// The GTK backend: toolkit start, the shared web context, windows, downloads and the main loop.
#include "platform/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/ipc_carriers.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/webview_window.hpp"

namespace vildra::gtk {

namespace {

class GtkBackend;

// What a download carries from its start to its end.
struct DownloadState {
    GtkBackend* backend;
    url::Url url;
    std::string destination;
    std::shared_ptr<void> hold;  // the handler's, dropped when the download ends
    bool failed = false;
};

class GtkBackend final : public app::Backend {
public:
    [[nodiscard]] app::Result<void> initialize(const app::BackendSettings& settings,
                                               app::BackendDelegate& delegate) override
    {
        if (!gtk_init_check(nullptr, nullptr))
            return app::make_error(app::ErrorCode::Backend, "cannot open the display");
        m_settings = settings;
        m_delegate = &delegate;
        g_set_application_name(settings.product_name.c_str());
        if (!settings.window_icon_sizes.empty())
            set_default_icon(settings.window_icon_sizes);
        m_context = make_web_context(settings.identifier);
        m_carriers = std::make_unique<IpcCarriers>(
            settings.invoke_key, delegate, [this](WebKitWebView* view) { return window_of(view); },
            [this](std::function<void()> job) { post_to_main_thread(std::move(job)); });
        m_carriers->register_schemes(m_context.get());
        g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);
        return {};
    }

    void run(std::function<void()> on_ready) override
    {
        post_to_main_thread(std::move(on_ready));
        gtk_main();
    }

    void stop() override { gtk_main_quit(); }

    [[nodiscard]] app::Result<app::Window*> create_window(app::WindowConfig config,
                                                          const std::vector<app::PageScript>& platform_scripts) override
    {
        WindowServices services{
            .delegate = m_delegate,
            .app_name = m_settings.product_name,
            .version = m_settings.version,
            .quit = [this] { m_delegate->on_exit_requested(); },
            .destroyed = [this](WebviewWindow* window) { forget(window); },
            .carriers = m_carriers.get(),
        };
        auto window = WebviewWindow::create(std::move(config), platform_scripts, m_context.get(), std::move(services));
        if (!window)
            return std::unexpected(window.error());
        WebviewWindow* raw = window->get();
        m_windows.push_back(std::move(*window));
        m_delegate->on_window_event(*raw, app::WindowEvent::Created);
        raw->show_and_focus();
        return raw;
    }

    std::vector<app::Window*> windows() override
    {
        std::vector<app::Window*> result;
        for (const auto& w : m_windows)
            result.push_back(w.get());
        return result;
    }

    std::vector<app::Monitor> monitors() override { return list_monitors(); }

    // An idle source of the default context: the job runs from the loop, never inside this call, even
    // on the main thread (a window's "destroy" handler hands its own window over to be deleted).
    void post_to_main_thread(std::function<void()> job) override
    {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    WebviewWindow* window_of(WebKitWebView* view)
    {
        auto found =
            std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w->web_view() == view; });
        return found == m_windows.end() ? nullptr : found->get();
    }

private:
    void set_default_icon(const std::vector<app::RgbaIcon>& sizes)
    {
        // The sizes come scaled from the build: each pixbuf wraps its constant pixels without a copy
        // (GdkPixbuf keeps RGBA without premultiplication, as they are stored), and nothing is scaled here.
        std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
        GList* list = nullptr;
        for (const app::RgbaIcon& icon : sizes) {
            pixbufs.push_back(GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
                icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr)));
            if (pixbufs.back())
                list = g_list_append(list, pixbufs.back().get());
        }
        gtk_window_set_default_icon_list(list);  // takes its own references
        g_list_free(list);
    }

    void forget(WebviewWindow* window)
    {
        auto found = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == window; });
        if (found == m_windows.end())
            return;
        // The GTK window is gone already; the object goes once this signal emission is over.
        std::unique_ptr<WebviewWindow> gone = std::move(*found);
        m_windows.erase(found);
        post_to_main_thread([held = std::make_shared<std::unique_ptr<WebviewWindow>>(std::move(gone))] {});
        if (m_windows.empty())
            m_delegate->on_exit_requested();
    }

    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) noexcept
    {
        auto* backend = static_cast<GtkBackend*>(data);
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
        auto url = address ? url::Url::parse(address) : std::unexpected(url::UrlError{});
        if (!url) {
            webkit_download_cancel(download);  // an address that does not parse is never saved
            return;
        }
        auto* state = new DownloadState{backend, std::move(*url), {}, {}};
        g_object_set_data_full(G_OBJECT(download), "vildra-download", state,
                               [](gpointer p) { delete static_cast<DownloadState*>(p); });
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
        g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
        g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
    }

    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) noexcept
    {
        auto* state = static_cast<DownloadState*>(data);
        WebviewWindow* window = state->backend->window_of(webkit_download_get_web_view(download));
        if (!window || !window->config().on_download)
            return FALSE;  // the web view's own choice
        state->destination = suggested ? suggested : "";
        const app::DownloadEvent event = app::DownloadRequested{state->url, state->destination, state->hold};
        if (!window->config().on_download(*window, event) || state->destination.empty()) {
            state->hold.reset();
            webkit_download_cancel(download);
            return TRUE;
        }
        // This API generation names the destination by a file: URI.
        GCharPtr uri(g_filename_to_uri(state->destination.c_str(), nullptr, nullptr));
        if (!uri) {
            state->hold.reset();
            webkit_download_cancel(download);
            return TRUE;
        }
        webkit_download_set_destination(download, uri.get());
        return TRUE;
    }

    static void on_download_failed(WebKitDownload*, GError*, gpointer data) noexcept
    {
        static_cast<DownloadState*>(data)->failed = true;
    }

    static void on_download_finished(WebKitDownload* download, gpointer data) noexcept
    {
        auto* state = static_cast<DownloadState*>(data);
        // The file is in place (or gone, after a failure) by now: what held its name can go, even
        // when the window has gone before the download.
        state->hold.reset();
        WebviewWindow* window = state->backend->window_of(webkit_download_get_web_view(download));
        if (!window || !window->config().on_download)
            return;
        std::optional<std::string> path;
        if (const char* destination = webkit_download_get_destination(download)) {
            if (GCharPtr file(g_filename_from_uri(destination, nullptr, nullptr)); file)
                path = file.get();
        }
        const app::DownloadEvent event = app::DownloadEnded{state->url, path, !state->failed};
        window->config().on_download(*window, event);
    }

    app::BackendSettings m_settings;
    app::BackendDelegate* m_delegate = nullptr;
    GObjectPtr<WebKitWebContext> m_context;
    std::unique_ptr<IpcCarriers> m_carriers;
    std::vector<std::unique_ptr<WebviewWindow>> m_windows;
};

}  // namespace

std::unique_ptr<app::Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace vildra::gtk
