// A live window with its web view, as the backend provides it.
#pragma once

#include <optional>
#include <string>

#include "platform/app/geometry.hpp"

namespace vildra::app {

enum class WindowEvent {
    Created,         // built, not yet shown: a saved placement may be applied now
    Placed,          // shown, and the window manager has settled its first geometry and state
    Moved,           // after Placed, once the window's position has settled (not for passing ones)
    Resized,         // after Placed, once its inner size has settled
    StateChanged,    // maximised, minimised, full screen or decorations changed
    CloseRequested,  // the user asked to close it; it still exists
    Destroyed,
};

class Window {
public:
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual const std::string& label() const = 0;
    virtual std::string title() const = 0;
    virtual double scale_factor() const = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_visible() const = 0;
    virtual std::string url() const = 0;

    virtual void set_decorated(bool decorated) = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual void set_inner_size(PhysicalSize size) = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show_and_focus() = 0;
    virtual void close() = 0;

protected:
    Window() = default;
};

}  // namespace vildra::app
