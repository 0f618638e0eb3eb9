// One top-level GTK window with the default menu bar above one WebKitGTK web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/app/backend.hpp"
#include "platform/app/window.hpp"
#include "platform/app/window_config.hpp"
#include "platform/gtk/default_menu.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace vildra::gtk {

struct WindowServices {
    app::BackendDelegate* delegate = nullptr;
    std::string app_name;
    std::string version;
    std::function<void()> quit;
    std::function<void(class WebviewWindow*)> destroyed;
    class IpcCarriers* carriers = nullptr;
};

class WebviewWindow final : public app::Window {
public:
    // Builds the window and its web view and starts loading; not shown yet.
    [[nodiscard]] static app::Result<std::unique_ptr<WebviewWindow>> create(
        app::WindowConfig config, const std::vector<app::PageScript>& platform_scripts, WebKitWebContext* context,
        WindowServices services);
    ~WebviewWindow() override;

    WebKitWebView* web_view() const { return m_web_view; }
    const app::WindowConfig& config() const { return m_config; }

    const std::string& label() const override { return m_config.label; }
    std::string title() const override;
    double scale_factor() const override;
    app::PhysicalSize inner_size() const override;
    app::PhysicalPosition outer_position() const override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_fullscreen() const override;
    bool is_decorated() const override;
    bool is_visible() const override;
    std::string url() const override;

    void set_decorated(bool decorated) override;
    void set_outer_position(app::PhysicalPosition position) override;
    void set_inner_size(app::PhysicalSize size) override;
    void set_maximized(bool maximized) override;
    void set_fullscreen(bool fullscreen) override;
    void show_and_focus() override;
    void close() override;

private:
    WebviewWindow(app::WindowConfig config, WindowServices services);

    // The steps of `create`, in order.
    static GObjectPtr<WebKitSettings> web_view_settings(const app::WindowConfig& config);
    GObjectPtr<WebKitUserContentManager> content_manager(const std::vector<app::PageScript>& platform_scripts);
    bool build_web_view(WebKitWebContext* context, WebKitUserContentManager* content, WebKitSettings* settings);
    void build_window();
    void connect_signals();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                     gpointer) noexcept;
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept;
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) noexcept;
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer) noexcept;
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) noexcept;
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) noexcept;
    static gboolean on_view_event(GtkWidget*, GdkEvent*, gpointer) noexcept;
    static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer) noexcept;
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer) noexcept;
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer) noexcept;
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer) noexcept;
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) noexcept;
    static void on_destroy(GtkWidget*, gpointer) noexcept;

    bool decide_navigation(WebKitPolicyDecision* decision);
    bool route_key(GdkEventKey* event);
    bool stops_pinch(const GdkEvent* event);
    void perform(MenuAction action);
    void show_about();
    void ask_user_media(WebKitPermissionRequest* request);
    void settle_later();
    void settle();

    app::WindowConfig m_config;
    WindowServices m_services;
    GtkWidget* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;
    GtkWindow* m_about = nullptr;  // the open About dialog, owned by GTK's toplevel list
    GObjectPtr<GtkAccelGroup> m_accelerators;
    // The window's and the web view's handlers, all given `this`; they end when the window is destroyed.
    std::vector<SignalConnection> m_connections;
    // Key presses handed to the page, to recognise the ones it gives back unhandled.
    std::deque<std::tuple<guint32, guint, guint16>> m_keys_sent_to_page;
    GdkWindowState m_state = GdkWindowState(0);
    // The one touch-screen finger let through to the web view; a second would make a pinch.
    GdkEventSequence* m_touch = nullptr;
    // The window manager answers one request (mapping, maximising, full screen) with a burst of
    // configure and state events, some with passing positions. Geometry is reported once the burst
    // is over and a requested state has been reached; the first settled geometry is the placement,
    // not a move.
    guint m_settle_source = 0;
    bool m_mapped = false;
    std::optional<bool> m_wanted_maximized;
    std::optional<bool> m_wanted_fullscreen;
    gint64 m_wanted_since = 0;
    std::optional<app::PhysicalPosition> m_last_position;
    std::optional<app::PhysicalSize> m_last_size;
    bool m_destroyed = false;
};

}  // namespace vildra::gtk
