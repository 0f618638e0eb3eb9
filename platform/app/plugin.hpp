// What a plugin gives the platform: its name, its options check, its page script and its hooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/app/error.hpp"
#include "platform/app/invoke.hpp"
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
    [[nodiscard]] virtual Result<void> initialize(const AppHandle& app, const nlohmann::json* options);
    // A script of the plugin's own, injected into every page at document start after the platform's.
    virtual std::optional<PageScript> page_script() const { return std::nullopt; }
    virtual void on_window_event(const AppHandle& app, Window& window, WindowEvent event);
    // A page command addressed to this plugin ("plugin:" + name + "|" + command), already admitted by
    // the command permission table; called on the main thread. Returns false, without answering, for a
    // command the plugin does not have; otherwise the plugin answers through the resolver, now or later
    // and from any thread.
    virtual bool handle_command(const AppHandle& app, std::string_view command, const Invoke& invoke);
    // The application is ending (its last window closed, or Quit); windows that are still open exist.
    virtual void on_exit(const AppHandle& app);
};

}  // namespace vildra::app
