// The default menu bar every window gets: application, File, Edit, View, Window and Help menus.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace vildra::gtk {

enum class MenuAction {
    About,
    Hide,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ToggleFullScreen,
    Minimize,
    Zoom,
};

// Builds the menu bar; each item calls `on_action`. Shortcuts are added to `accelerators`, which the
// window activates only for key presses the page left unhandled.
GtkWidget* build_default_menu(const std::string& app_name, GtkAccelGroup* accelerators,
                              std::function<void(MenuAction)> on_action);

}  // namespace vildra::gtk
