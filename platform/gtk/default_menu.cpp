// The default menu bar. No item reaches the application's own code: each performs a standard action.
#include "platform/gtk/default_menu.hpp"

#include <memory>

namespace vildra::gtk {

namespace {

// Holds the one callback shared by every item of a menu bar; the bar owns it through object data.
struct MenuContext {
    std::function<void(MenuAction)> on_action;
};

// One per item, owned by that item's signal connection; it points to the shared context without
// owning it.
struct ItemData {
    MenuContext* context;
    MenuAction action;
};

// Forwards the item's stored action to the shared callback; since this is noexcept, an exception
// escaping the callback ends the program.
void on_item_activate(GtkMenuItem*, gpointer data) noexcept
{
    auto* item = static_cast<ItemData*>(data);
    item->context->on_action(item->action);
}

// Called by GObject when the handler is disconnected or the item is finalised, which frees that
// item's data.
void free_item_data(gpointer data, GClosure*) noexcept { delete static_cast<ItemData*>(data); }

void append_item(GtkWidget* menu, MenuContext* context, GtkAccelGroup* accelerators, const std::string& label,
                 MenuAction action, guint key = 0, GdkModifierType mods = GdkModifierType(0))
{
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    // A key of 0 means no shortcut; GTK_ACCEL_VISIBLE shows the shortcut beside the label.
    if (key != 0)
        gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
    g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), new ItemData{context, action}, free_item_data,
                          GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

void append_separator(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); }

// Returns the submenu, not its title item, so callers append their items to it.
GtkWidget* add_menu(GtkWidget* bar, const std::string& title)
{
    GtkWidget* top = gtk_menu_item_new_with_label(title.c_str());
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
}

}  // namespace

GtkWidget* build_default_menu(const std::string& app_name, GtkAccelGroup* accelerators,
                              std::function<void(MenuAction)> on_action)
{
    GtkWidget* bar = gtk_menu_bar_new();
    // The context lives as long as the menu bar.
    auto* context = new MenuContext{std::move(on_action)};
    // GObject calls the deleter when the bar is finalised or when data is set again under this
    // key.
    g_object_set_data_full(G_OBJECT(bar), "vildra-menu-context", context,
                           [](gpointer p) { delete static_cast<MenuContext*>(p); });
    const auto ctrl = GDK_CONTROL_MASK;
    // The explicit cast is needed because OR-ing two enum values gives an int.
    const auto shift_ctrl = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

    GtkWidget* app = add_menu(bar, app_name);
    append_item(app, context, accelerators, "About " + app_name, MenuAction::About);
    append_separator(app);
    append_item(app, context, accelerators, "Hide " + app_name, MenuAction::Hide, GDK_KEY_h, ctrl);
    append_separator(app);
    append_item(app, context, accelerators, "Quit " + app_name, MenuAction::Quit, GDK_KEY_q, ctrl);

    GtkWidget* file = add_menu(bar, "File");
    append_item(file, context, accelerators, "Close Window", MenuAction::CloseWindow, GDK_KEY_w, ctrl);

    GtkWidget* edit = add_menu(bar, "Edit");
    append_item(edit, context, accelerators, "Undo", MenuAction::Undo, GDK_KEY_z, ctrl);
    // Redo uses the same Z key as Undo and differs from it only by Shift.
    append_item(edit, context, accelerators, "Redo", MenuAction::Redo, GDK_KEY_z, shift_ctrl);
    append_separator(edit);
    append_item(edit, context, accelerators, "Cut", MenuAction::Cut, GDK_KEY_x, ctrl);
    append_item(edit, context, accelerators, "Copy", MenuAction::Copy, GDK_KEY_c, ctrl);
    append_item(edit, context, accelerators, "Paste", MenuAction::Paste, GDK_KEY_v, ctrl);
    append_item(edit, context, accelerators, "Select All", MenuAction::SelectAll, GDK_KEY_a, ctrl);

    GtkWidget* view = add_menu(bar, "View");
    // F11 has no modifier, so the mask keeps its default of none.
    append_item(view, context, accelerators, "Toggle Full Screen", MenuAction::ToggleFullScreen, GDK_KEY_F11);

    GtkWidget* window = add_menu(bar, "Window");
    append_item(window, context, accelerators, "Minimize", MenuAction::Minimize, GDK_KEY_m, ctrl);
    // Zoom has no shortcut.
    append_item(window, context, accelerators, "Zoom", MenuAction::Zoom);
    append_separator(window);
    // Close Window also appears in the File menu with the same Ctrl+W shortcut and action.
    append_item(window, context, accelerators, "Close Window", MenuAction::CloseWindow, GDK_KEY_w, ctrl);

    // The Help menu gets a title and a submenu that holds no items; the returned submenu is not
    // kept.
    add_menu(bar, "Help");
    return bar;
}

}  // namespace vildra::gtk
