// Reading the displays from GDK: geometry and work area are logical there; ours are physical.
#include "platform/gtk/monitors.hpp"

#include <gtk/gtk.h>

namespace vildra::gtk {

namespace {

// Multiplies each field by the integer scale: at scale 2, a rectangle at x 100 with width 1280
// becomes x 200 with width 2560.
app::PhysicalRect to_physical(const GdkRectangle& r, int scale)
{
    return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace

std::vector<app::Monitor> list_monitors()
{
    std::vector<app::Monitor> result;
    GdkDisplay* display = gdk_display_get_default();
    // Without a default display, the list is empty rather than an error.
    if (!display)
        return result;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry{};
        GdkRectangle work_area{};
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work_area);
        // GDK gives the scale as an integer, so each physical rectangle is an exact multiple of
        // the logical one and scale_factor never carries a fraction.
        const int scale = gdk_monitor_get_scale_factor(monitor);
        result.push_back(app::Monitor{.geometry = to_physical(geometry, scale),
                                      .work_area = to_physical(work_area, scale),
                                      .scale_factor = static_cast<double>(scale),
                                      .primary = gdk_monitor_is_primary(monitor) != FALSE});
    }
    return result;
}

}  // namespace vildra::gtk
