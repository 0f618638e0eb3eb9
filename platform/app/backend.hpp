// What a toolkit must provide for the platform: the event loop, windows with web views, the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/context.hpp"
#include "platform/app/error.hpp"
#include "platform/app/geometry.hpp"
#include "platform/app/invoke.hpp"
#include "platform/app/window.hpp"
#include "platform/app/window_config.hpp"
#include "platform/ipc/call_reading.hpp"

namespace vildra::app {

// How the backend reaches the application while its loop runs. All calls come on the main thread.
class BackendDelegate {
public:
    virtual ~BackendDelegate() = default;
    virtual void on_window_event(Window& window, WindowEvent event) = 0;
    // The user chose Quit, or the last window was closed: the application ends.
    virtual void on_exit_requested() = 0;
    // A page in `window` called a native command; the answer goes back through `resolver`, which the
    // backend delivers on the main thread whichever thread answers.
    virtual void on_command_call(Window& window, ipc::IpcCall call, InvokeResolver resolver) = 0;
    // The refusal text for a call of `key` from `page` in `window`, or nothing when the permission
    // table admits it: asked before the call's body is read, so a refused call costs no parse.
    virtual std::optional<std::string> command_call_refusal(Window& window, std::string_view key,
                                                            const url::Url& page) = 0;
};

// Settings the backend takes once, before its first window.
struct BackendSettings {
    std::string identifier;
    std::string product_name;
    std::string version;
    // The default window icon at the sizes the window manager is given, each referring to constant
    // pixels; empty: no default icon.
    std::vector<RgbaIcon> window_icon_sizes;
    // The per-launch invoke key as the page-side bridge sends it.
    std::string invoke_key;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Prepares the toolkit; no window exists yet.
    [[nodiscard]] virtual Result<void> initialize(const BackendSettings& settings, BackendDelegate& delegate) = 0;
    // Runs the event loop on the calling (main) thread; `on_ready` runs once from inside it. Returns when
    // the loop is stopped.
    virtual void run(std::function<void()> on_ready) = 0;
    virtual void stop() = 0;

    // Creates the window and its web view and starts loading; the window is shown once the
    // `Created` event has been delivered. The backend keeps the window alive until it is closed.
    [[nodiscard]] virtual Result<Window*> create_window(WindowConfig config,
                                                        const std::vector<PageScript>& platform_scripts) = 0;
    virtual std::vector<Window*> windows() = 0;
    virtual std::vector<Monitor> monitors() = 0;

    // Queues `job` to run on the main thread from its loop, never before this call returns (not even
    // when called on the main thread); callable from any thread.
    virtual void post_to_main_thread(std::function<void()> job) = 0;
};

}  // namespace vildra::app
