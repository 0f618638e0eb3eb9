// The window-state store: remembers each window's size, position and state between runs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/app/plugin.hpp"

namespace vildra::window_state {

// Which window properties the store tracks.
enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAll = 0x3f,
};

struct WindowStateOptions {
    std::uint32_t flags = kAll;
    std::string filename = ".window-state.json";
};

class WindowStatePlugin final : public app::Plugin {
public:
    explicit WindowStatePlugin(WindowStateOptions options = {}) : m_options(std::move(options)) {}
    std::string_view name() const override { return "window-state"; }
    const WindowStateOptions& options() const { return m_options; }

private:
    WindowStateOptions m_options;
};

}  // namespace vildra::window_state
