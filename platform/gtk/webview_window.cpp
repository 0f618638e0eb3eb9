// The main window's GTK and WebKitGTK wiring: settings, policy, dialogs, permissions, keys, events.
#include "platform/gtk/webview_window.hpp"

#include <cmath>

#include "platform/app/centering.hpp"
#include "platform/gtk/ipc_carriers.hpp"
#include "platform/gtk/monitors.hpp"

namespace vildra::gtk {

namespace {

WebviewWindow* self_of(gpointer data) { return static_cast<WebviewWindow*>(data); }

void add_script(WebKitUserContentManager* manager, const app::PageScript& script)
{
    const auto frames = script.frames == app::ScriptFrames::MainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                                          : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    WebKitUserScript* user_script =
        script.world ? webkit_user_script_new_for_world(script.source.c_str(), frames,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                        script.world->c_str(), nullptr, nullptr)
                     : webkit_user_script_new(script.source.c_str(), frames,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, user_script);
    webkit_user_script_unref(user_script);
}

void on_media_prompt_response(GtkDialog* dialog, gint response, gpointer data) noexcept
{
    auto* request = static_cast<WebKitPermissionRequest*>(data);
    if (response == GTK_RESPONSE_ACCEPT)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    g_object_unref(request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

WebviewWindow::WebviewWindow(app::WindowConfig config, WindowServices services)
    : m_config(std::move(config)), m_services(std::move(services))
{
}

app::Result<std::unique_ptr<WebviewWindow>> WebviewWindow::create(app::WindowConfig config,
                                                                  const std::vector<app::PageScript>& platform_scripts,
                                                                  WebKitWebContext* context, WindowServices services)
{
    std::unique_ptr<WebviewWindow> self(new WebviewWindow(std::move(config), std::move(services)));
    const auto settings = web_view_settings(self->m_config);
    const auto content = self->content_manager(platform_scripts);
    if (!self->build_web_view(context, content.get(), settings.get()))
        return app::make_error(app::ErrorCode::WindowBuild, "the web view could not be created");
    self->build_window();
    self->connect_signals();
    gtk_widget_grab_focus(GTK_WIDGET(self->m_web_view));
    webkit_web_view_load_uri(self->m_web_view, self->m_config.url.href().c_str());
    return self;
}

GObjectPtr<WebKitSettings> WebviewWindow::web_view_settings(const app::WindowConfig& config)
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings.get(), config.mock_capture_devices);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
    if (config.user_agent)
        webkit_settings_set_user_agent(settings.get(), config.user_agent->c_str());
    return settings;
}

GObjectPtr<WebKitUserContentManager> WebviewWindow::content_manager(
    const std::vector<app::PageScript>& platform_scripts)
{
    // One content manager per web view, so that script messages tell which window they came from.
    auto content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& script : platform_scripts)
        add_script(content.get(), script);
    for (const auto& script : m_config.page_scripts)
        add_script(content.get(), script);
    if (m_services.carriers)
        m_services.carriers->attach(content.get(), *this);
    return content;
}

bool WebviewWindow::build_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                                   WebKitSettings* settings)
{
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    if (!view)
        return false;
    m_web_view = WEBKIT_WEB_VIEW(view);
    // Dropped files must neither reach the page nor make the web view open their file: address.
    gtk_drag_dest_unset(view);
    return true;
}

void WebviewWindow::build_window()
{
    const app::WindowConfig& cfg = m_config;
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, cfg.title.c_str());
    gtk_window_set_role(window, cfg.label.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(std::lround(cfg.inner_size.width)),
                                static_cast<gint>(std::lround(cfg.inner_size.height)));
    if (cfg.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<gint>(std::lround(cfg.min_inner_size->width));
        hints.min_height = static_cast<gint>(std::lround(cfg.min_inner_size->height));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    m_accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window, m_accelerators.get());
    GtkWidget* menu =
        build_default_menu(m_services.app_name, m_accelerators.get(), [this](MenuAction action) { perform(action); });
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(m_web_view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    if (cfg.center) {
        const auto monitors = list_monitors();
        if (const app::Monitor* monitor = app::main_monitor(monitors)) {
            const auto position =
                app::centered_position(cfg.inner_size, cfg.min_inner_size.value_or(app::LogicalSize{}),
                                       monitor->work_area, monitor->scale_factor);
            gtk_window_move(window, static_cast<gint>(std::floor(position.x)),
                            static_cast<gint>(std::floor(position.y)));
        }
    }
    gtk_widget_show_all(box);
}

void WebviewWindow::connect_signals()
{
    auto connect = [this](gpointer instance, const char* signal, auto callback) {
        m_connections.push_back(connect_signal(instance, signal, callback, this));
    };
    connect(m_web_view, "decide-policy", on_decide_policy);
    connect(m_web_view, "create", on_create);
    connect(m_web_view, "script-dialog", on_script_dialog);
    connect(m_web_view, "permission-request", on_permission_request);
    connect(m_web_view, "load-failed", on_load_failed);
    connect(m_web_view, "web-process-terminated", on_web_process_terminated);
    // Before the web view's own handler, which feeds its zoom gesture.
    connect(m_web_view, "event", on_view_event);
    connect(m_window, "key-press-event", on_key_press);
    connect(m_window, "configure-event", on_configure);
    connect(m_window, "window-state-event", on_window_state);
    connect(m_window, "map-event", on_map);
    connect(m_window, "delete-event", on_delete);
    connect(m_window, "destroy", on_destroy);
}

WebviewWindow::~WebviewWindow()
{
    if (m_settle_source)
        g_source_remove(m_settle_source);
    if (m_about)
        g_signal_handlers_disconnect_by_data(m_about, this);
    if (m_window && !m_destroyed) {
        // Destroying the window must not call back into the half-deleted window.
        m_connections.clear();
        gtk_widget_destroy(m_window);
    }
}

// ---- navigation and web view defaults

bool WebviewWindow::decide_navigation(WebKitPolicyDecision* decision)
{
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* address = webkit_uri_request_get_uri(request);
    if (!m_config.on_navigation || !address)
        return false;
    auto url = url::Url::parse(address);
    // An address that does not parse goes on without the policy.
    if (!url || m_config.on_navigation(*url)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return true;
}

gboolean WebviewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) noexcept
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return self_of(data)->decide_navigation(decision);
    return FALSE;  // responses: the web view's own decision (show, or download)
}

GtkWidget* WebviewWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept
{
    return nullptr;  // the application never opens a second window
}

gboolean WebviewWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) noexcept
{
    // alert, confirm and prompt show nothing: confirm answers false, prompt null. A page with a
    // before-unload handler can still be left.
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

void WebviewWindow::ask_user_media(WebKitPermissionRequest* request)
{
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const char* what = video && audio ? "your camera and microphone" : video ? "your camera" : "your microphone";
    // Who asks, as scheme://host[:port]: the path and query say nothing the user can judge.
    const auto address = url::Url::parse(url());
    const std::string origin = address ? address->origin() : std::string();
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(m_window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Allow this page to use %s?", what);
    gtk_window_set_title(GTK_WINDOW(dialog), m_services.app_name.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", origin.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don’t Allow", GTK_RESPONSE_REJECT, "Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_media_prompt_response), g_object_ref(request));
    gtk_widget_show(dialog);
}

gboolean WebviewWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) noexcept
{
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        self_of(data)->ask_user_media(request);
        return TRUE;
    }
    webkit_permission_request_deny(request);  // nothing else is granted by itself
    return TRUE;
}

gboolean WebviewWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                       gpointer) noexcept
{
    // A load that was stopped on purpose (a new navigation, the navigation policy, a download) needs
    // nothing shown.
    const bool stopped =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
    if (stopped || !failing_uri)
        return FALSE;
    // Instead of the web view's own error page, which has a body and so would keep the retry screen
    // away, an empty document at the failed address: the page scripts run in it and, since it never
    // draws anything, the retry screen replaces it.
    webkit_web_view_load_alternate_html(view, "", failing_uri, failing_uri);
    return TRUE;
}

void WebviewWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept
{
    webkit_web_view_reload(view);
}

// ---- no page zoom: pinches stop before the web view's zoom gesture sees them

bool WebviewWindow::stops_pinch(const GdkEvent* event)
{
    switch (event->type) {
    case GDK_TOUCHPAD_PINCH:
        return true;
    case GDK_TOUCH_BEGIN:
        // A second finger would make a pinch; one finger still scrolls and taps. The touch that
        // stands for the pointer is the first of a new gesture, even if an end went elsewhere.
        if (m_touch && !event->touch.emulating_pointer)
            return true;
        m_touch = event->touch.sequence;
        return false;
    case GDK_TOUCH_UPDATE:
        return event->touch.sequence != m_touch;
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        if (event->touch.sequence != m_touch)
            return true;
        m_touch = nullptr;
        return false;
    default:
        return false;
    }
}

gboolean WebviewWindow::on_view_event(GtkWidget*, GdkEvent* event, gpointer data) noexcept
{
    return self_of(data)->stops_pinch(event);
}

// ---- keys: the page first, menu shortcuts only for what it leaves unhandled

bool WebviewWindow::route_key(GdkEventKey* event)
{
    GtkWindow* window = GTK_WINDOW(m_window);
    if (gtk_window_get_focus(window) != GTK_WIDGET(m_web_view))
        return false;  // GTK's own order: shortcuts, then the focused widget
    const auto key = std::make_tuple(event->time, event->keyval, event->hardware_keycode);
    for (auto it = m_keys_sent_to_page.begin(); it != m_keys_sent_to_page.end(); ++it) {
        if (*it == key) {
            // The web view gives back a key the page did not handle. Let it see the key once more, as it
            // expects, then try the menu shortcuts.
            m_keys_sent_to_page.erase(it);
            gtk_window_propagate_key_event(window, event);
            gtk_window_activate_key(window, event);
            return true;
        }
    }
    m_keys_sent_to_page.push_back(key);
    if (m_keys_sent_to_page.size() > 64)
        m_keys_sent_to_page.pop_front();
    gtk_window_propagate_key_event(window, event);
    return true;
}

gboolean WebviewWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept
{
    return self_of(data)->route_key(event);
}

void WebviewWindow::show_about()
{
    if (m_about) {
        gtk_window_present(m_about);
        return;
    }
    // The 128-pixel size of the window icon: the full-size art would make the dialog taller than most screens.
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* logo = nullptr;
    for (GList* item = icons; item; item = item->next) {
        if (gdk_pixbuf_get_width(GDK_PIXBUF(item->data)) == 128)
            logo = GDK_PIXBUF(item->data);
    }
    // Not modal: a modal dialog holds GTK's grab, and GTK ignores the window manager's close of any
    // window outside the grab, so the main window could not be closed while About is open. It goes
    // with the main window.
    m_about = GTK_WINDOW(g_object_new(GTK_TYPE_ABOUT_DIALOG, "program-name", m_services.app_name.c_str(), "version",
                                      m_services.version.c_str(), "logo", logo, "transient-for", m_window,
                                      "destroy-with-parent", TRUE, nullptr));
    g_list_free(icons);
    g_signal_connect(m_about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(m_about, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer data) { self_of(data)->m_about = nullptr; }), this);
    gtk_window_present(m_about);
}

void WebviewWindow::perform(MenuAction action)
{
    GtkWindow* window = GTK_WINDOW(m_window);
    switch (action) {
    case MenuAction::About:
        show_about();
        break;
    case MenuAction::Hide:
    case MenuAction::Minimize:
        gtk_window_iconify(window);
        break;
    case MenuAction::Quit:
        m_services.quit();
        break;
    case MenuAction::CloseWindow:
        close();
        break;
    case MenuAction::Undo:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case MenuAction::Redo:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case MenuAction::Cut:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case MenuAction::Copy:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case MenuAction::Paste:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case MenuAction::SelectAll:
        webkit_web_view_execute_editing_command(m_web_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case MenuAction::ToggleFullScreen:
        set_fullscreen(!is_fullscreen());
        break;
    case MenuAction::Zoom:
        set_maximized(!is_maximized());
        break;
    }
}

// ---- window events

namespace {

// How long the window's geometry must stay unchanged before it counts as settled; one window
// manager answer arrives within a few milliseconds.
constexpr guint kSettleQuietMs = 200;
// How long a requested maximise or full screen is waited for; without a window manager it never comes.
constexpr gint64 kWantedStateWaitUs = 3 * G_USEC_PER_SEC;

}  // namespace

void WebviewWindow::settle_later()
{
    if (m_settle_source)
        g_source_remove(m_settle_source);
    m_settle_source = g_timeout_add(
        kSettleQuietMs,
        [](gpointer data) -> gboolean {
            auto* self = self_of(data);
            self->m_settle_source = 0;
            self->settle();
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebviewWindow::settle()
{
    if (!m_mapped || m_destroyed)
        return;
    const bool waited_enough = g_get_monotonic_time() - m_wanted_since > kWantedStateWaitUs;
    const bool maximize_pending = m_wanted_maximized && *m_wanted_maximized != is_maximized();
    const bool fullscreen_pending = m_wanted_fullscreen && *m_wanted_fullscreen != is_fullscreen();
    if ((maximize_pending || fullscreen_pending) && !waited_enough) {
        settle_later();
        return;
    }
    m_wanted_maximized.reset();
    m_wanted_fullscreen.reset();
    const auto position = outer_position();
    const auto size = inner_size();
    if (!m_last_position || !m_last_size) {
        m_last_position = position;
        m_last_size = size;
        m_services.delegate->on_window_event(*this, app::WindowEvent::Placed);
        return;
    }
    if (position != *m_last_position) {
        m_last_position = position;
        m_services.delegate->on_window_event(*this, app::WindowEvent::Moved);
    }
    if (size != *m_last_size) {
        m_last_size = size;
        m_services.delegate->on_window_event(*this, app::WindowEvent::Resized);
    }
}

gboolean WebviewWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) noexcept
{
    self_of(data)->settle_later();
    return FALSE;
}

gboolean WebviewWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    auto* self = self_of(data);
    self->m_mapped = true;
    self->settle_later();
    return FALSE;
}

gboolean WebviewWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept
{
    auto* self = self_of(data);
    self->m_state = event->new_window_state;
    self->m_services.delegate->on_window_event(*self, app::WindowEvent::StateChanged);
    self->settle_later();
    return FALSE;
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) noexcept
{
    auto* self = self_of(data);
    self->m_services.delegate->on_window_event(*self, app::WindowEvent::CloseRequested);
    return FALSE;  // nothing prevents closing
}

void WebviewWindow::on_destroy(GtkWidget*, gpointer data) noexcept
{
    auto* self = self_of(data);
    self->m_destroyed = true;
    // The window and its web view are finalized once this emission ends; the connections end now,
    // while both can still be asked, rather than in a destructor that may run after they are gone.
    self->m_connections.clear();
    self->m_services.delegate->on_window_event(*self, app::WindowEvent::Destroyed);
    self->m_services.destroyed(self);  // may delete self
}

// ---- geometry, in physical pixels

std::string WebviewWindow::title() const { return gtk_window_get_title(GTK_WINDOW(m_window)); }

double WebviewWindow::scale_factor() const { return gtk_widget_get_scale_factor(m_window); }

app::PhysicalSize WebviewWindow::inner_size() const
{
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    const double scale = scale_factor();
    return {static_cast<std::uint32_t>(std::lround(width * scale)),
            static_cast<std::uint32_t>(std::lround(height * scale))};
}

app::PhysicalPosition WebviewWindow::outer_position() const
{
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    const double scale = scale_factor();
    return {static_cast<std::int32_t>(std::lround(x * scale)), static_cast<std::int32_t>(std::lround(y * scale))};
}

bool WebviewWindow::is_maximized() const { return gtk_window_is_maximized(GTK_WINDOW(m_window)); }
bool WebviewWindow::is_minimized() const { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool WebviewWindow::is_fullscreen() const { return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool WebviewWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(m_window)); }
bool WebviewWindow::is_visible() const { return gtk_widget_get_visible(m_window); }

std::string WebviewWindow::url() const
{
    const char* uri = webkit_web_view_get_uri(m_web_view);
    return uri ? uri : "";
}

void WebviewWindow::set_decorated(bool decorated) { gtk_window_set_decorated(GTK_WINDOW(m_window), decorated); }

void WebviewWindow::set_outer_position(app::PhysicalPosition position)
{
    const double scale = scale_factor();
    gtk_window_move(GTK_WINDOW(m_window), static_cast<gint>(std::floor(position.x / scale)),
                    static_cast<gint>(std::floor(position.y / scale)));
}

void WebviewWindow::set_inner_size(app::PhysicalSize size)
{
    const double scale = scale_factor();
    gtk_window_resize(GTK_WINDOW(m_window), static_cast<gint>(std::lround(size.width / scale)),
                      static_cast<gint>(std::lround(size.height / scale)));
}

void WebviewWindow::set_maximized(bool maximized)
{
    m_wanted_maximized = maximized;
    m_wanted_since = g_get_monotonic_time();
    if (maximized)
        gtk_window_maximize(GTK_WINDOW(m_window));
    else
        gtk_window_unmaximize(GTK_WINDOW(m_window));
}

void WebviewWindow::set_fullscreen(bool fullscreen)
{
    m_wanted_fullscreen = fullscreen;
    m_wanted_since = g_get_monotonic_time();
    if (fullscreen)
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    else
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
}

void WebviewWindow::show_and_focus()
{
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void WebviewWindow::close()
{
    // As if the user closed it: the close request is told first, then the window goes.
    m_services.delegate->on_window_event(*this, app::WindowEvent::CloseRequested);
    gtk_widget_destroy(m_window);
}

}  // namespace vildra::gtk
