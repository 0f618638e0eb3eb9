// A GTK module for the pinch tests, loaded into the application under test through GTK_MODULES: once
// the main window's page has loaded, it delivers a two-finger pinch that spreads the fingers apart to
// the real web view, as GTK delivers one from a touchpad or a touch screen, then calls the page's
// reportScale(). VILDRA_E2E_PINCH names the device: "touchpad" or "touchscreen". Xvfb has neither
// device nor gesture input, so the events are made here.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The web view's zoom gesture waits for the page's answer to where the pinch is before it follows
// the fingers: the steps are spread out in time as a hand's are.
constexpr guint kAfterBeginMs = 500;
constexpr guint kBetweenStepsMs = 60;
constexpr guint kBeforeReportMs = 2000;
constexpr int kSteps = 10;

struct Pinch {
    bool touchscreen = false;
    WebKitWebView* view = nullptr;
    GdkDevice* device = nullptr;  // a touch screen made for the test; the seat's pointer for a touchpad
    int step = 0;
};

struct EventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using EventPtr = std::unique_ptr<GdkEvent, EventFree>;

WebKitWebView* find_web_view(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget))
        return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    WebKitWebView* found = nullptr;
    for (GList* child = children; child && !found; child = child->next)
        found = find_web_view(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

GdkDevice* touchpad_or_touchscreen(GdkDisplay* display, bool touchscreen)
{
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (!touchscreen)
        return gdk_seat_get_pointer(seat);  // the web view reads a touchpad pinch from any pointer
    // The web view takes touches only from a touch screen.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkDeviceManager* manager = gdk_display_get_device_manager(display);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return GDK_DEVICE(g_object_new(GDK_TYPE_X11_DEVICE_XI2, "display", display, "device-manager", manager, "seat", seat,
                                   "name", "test touch screen", "type", GDK_DEVICE_TYPE_SLAVE, "input-source",
                                   GDK_SOURCE_TOUCHSCREEN, "input-mode", GDK_MODE_SCREEN, "has-cursor", FALSE,
                                   "device-id", 200, nullptr));
}

void deliver(const Pinch& pinch, GdkEvent* event)
{
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(pinch.view)));
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gdk_event_set_source_device(event, pinch.device);
    gtk_main_do_event(event);
}

void send_touchpad(const Pinch& pinch, GdkTouchpadGesturePhase phase, double scale, double x, double y)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(pinch.view));
    EventPtr event(gdk_event_new(GDK_TOUCHPAD_PINCH));
    auto& e = event->touchpad_pinch;
    e.window = GDK_WINDOW(g_object_ref(window));
    e.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    e.phase = phase;
    e.n_fingers = 2;
    e.x = x;
    e.y = y;
    e.scale = scale;
    deliver(pinch, event.get());
}

void send_touch(const Pinch& pinch, GdkEventType type, guint finger, double x, double y)
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(pinch.view));
    gint origin_x = 0;
    gint origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    EventPtr event(gdk_event_new(type));
    auto& e = event->touch;
    e.window = GDK_WINDOW(g_object_ref(window));
    e.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    e.sequence = reinterpret_cast<GdkEventSequence*>(GUINT_TO_POINTER(finger));
    e.emulating_pointer = finger == 1;
    e.x = x;
    e.y = y;
    e.x_root = origin_x + x;
    e.y_root = origin_y + y;
    deliver(pinch, event.get());
}

// Step 0 puts two fingers down 100 pixels apart in the middle of the view, steps 1 to kSteps spread
// them to 300 pixels apart, the last lifts them.
void send_step(const Pinch& pinch)
{
    const double x = gtk_widget_get_allocated_width(GTK_WIDGET(pinch.view)) / 2.0;
    const double y = gtk_widget_get_allocated_height(GTK_WIDGET(pinch.view)) / 2.0;
    const int step = std::min(pinch.step, kSteps);
    const double half = 50.0 + 10.0 * step;
    const double scale = half / 50.0;
    if (!pinch.touchscreen) {
        const auto phase = pinch.step == 0        ? GDK_TOUCHPAD_GESTURE_PHASE_BEGIN
                           : pinch.step <= kSteps ? GDK_TOUCHPAD_GESTURE_PHASE_UPDATE
                                                  : GDK_TOUCHPAD_GESTURE_PHASE_END;
        send_touchpad(pinch, phase, scale, x, y);
        return;
    }
    const GdkEventType type = pinch.step == 0        ? GDK_TOUCH_BEGIN
                              : pinch.step <= kSteps ? GDK_TOUCH_UPDATE
                                                     : GDK_TOUCH_END;
    send_touch(pinch, type, 1, x - half, y);
    send_touch(pinch, type, 2, x + half, y);
}

gboolean report_scale(gpointer data)
{
    auto* pinch = static_cast<Pinch*>(data);
    webkit_web_view_evaluate_javascript(pinch->view, "reportScale()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

gboolean next_step(gpointer data)
{
    auto* pinch = static_cast<Pinch*>(data);
    send_step(*pinch);
    if (pinch->step++ > kSteps)
        g_timeout_add(kBeforeReportMs, report_scale, pinch);
    else
        g_timeout_add(pinch->step == 1 ? kAfterBeginMs : kBetweenStepsMs, next_step, pinch);
    return G_SOURCE_REMOVE;
}

gboolean start_when_loaded(gpointer data)
{
    auto* pinch = static_cast<Pinch*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !pinch->view; item = item->next) {
        if (gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            pinch->view = find_web_view(GTK_WIDGET(item->data));
    }
    g_list_free(toplevels);
    if (!pinch->view || webkit_web_view_is_loading(pinch->view) || !webkit_web_view_get_uri(pinch->view)) {
        pinch->view = nullptr;
        return G_SOURCE_CONTINUE;
    }
    pinch->device = touchpad_or_touchscreen(gtk_widget_get_display(GTK_WIDGET(pinch->view)), pinch->touchscreen);
    next_step(pinch);
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***)
{
    const char* device = g_getenv("VILDRA_E2E_PINCH");
    // Lives as long as the process: the module is never unloaded.
    auto* pinch = new Pinch{.touchscreen = device && std::strcmp(device, "touchscreen") == 0};
    g_timeout_add(500, start_when_loaded, pinch);
}
