// The running application's shared state: what every AppHandle clone refers to.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/app/command_dispatch.hpp"
#include "platform/base/run_time/run_time.hpp"

namespace vildra::app {

class ApplicationState final : public BackendDelegate {
public:
    ApplicationContext context;
    std::unique_ptr<Backend> backend;
    InvokeKey invoke_key{};
    std::vector<std::unique_ptr<Plugin>> plugins;
    CommandHandler command_handler;
    SetupHook setup;
    // The platform's own page scripts (the page-side bridge), injected before any plugin's.
    std::vector<PageScript> platform_scripts;
    // The pages that count as the application's own when a command call is checked.
    LocalPages local_pages = LocalPages::from_settings(std::nullopt);
    std::thread::id main_thread = std::this_thread::get_id();
    // Set once, right after construction, so that hooks can be handed a handle.
    std::weak_ptr<ApplicationState> self;

    run_time::RunTime& run_time();
    [[noreturn]] void exit(int status);

    void on_window_event(Window& window, WindowEvent event) override;
    void on_exit_requested() override;
    void on_command_call(Window& window, ipc::IpcCall call, InvokeResolver resolver) override;
    std::optional<std::string> command_call_refusal(Window& window, std::string_view key,
                                                    const url::Url& page) override;

private:
    std::once_flag m_run_time_once;
    std::unique_ptr<run_time::RunTime> m_run_time;
};

}  // namespace vildra::app
