// What a plugin gives the platform: its name, its options check, its page script and its hooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/app/error.hpp"
#include "platform/app/window.hpp"
#include "platform/app/window_config.hpp"

namespace vildra::app {

class AppHandle;
class Window;


class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;
    // Called once while the application is built, in registration order, with the options stored under
    // the plugin's name in the configuration, or nullptr. An error fails the build.
    virtual Result<void> initialize(const AppHandle& app, const nlohmann::json* options);
    // A script of the plugin's own, injected into every page at document start after the platform's.
    virtual std::optional<PageScript> page_script() const { return std::nullopt; }
    virtual void on_window_event(const AppHandle& app, Window& window, WindowEvent event);
    // The application is ending (its last window closed, or Quit); windows that are still open exist.
    virtual void on_exit(const AppHandle& app);
};

}  // namespace vildra::app
