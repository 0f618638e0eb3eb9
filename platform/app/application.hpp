// The application builder, the built application, and the reference-counted handle to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/app/backend.hpp"
#include "platform/app/context.hpp"
#include "platform/app/error.hpp"
#include "platform/app/invoke.hpp"
#include "platform/app/plugin.hpp"

namespace vildra::run_time {
class RunTime;
}

namespace vildra::app {

class ApplicationState;
class AppHandle;

using InvokeKey = std::array<std::uint8_t, 16>;
// Fills the key from the system's random source; an error text on failure.
using EntropySource = std::function<std::expected<InvokeKey, std::string>()>;
using SetupHook = std::function<Result<void>(const AppHandle& app)>;

// Draws the key with getrandom(2).
[[nodiscard]] std::expected<InvokeKey, std::string> system_entropy();

// A clone shares the one running application; the last holder to drop it releases it.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<ApplicationState> state) : m_state(std::move(state)) { }

    const ApplicationContext& context() const;
    Backend& backend() const;
    const InvokeKey& invoke_key() const;
    // The multi-threaded task run time, created on first use.
    run_time::RunTime& run_time() const;
    // The registered plugin of type T, or nullptr.
    template <typename T>
    T* plugin() const;
    const std::vector<std::unique_ptr<Plugin>>& plugins() const;
    // The application's handler for commands that are not plugin commands (may be empty).
    const CommandHandler& command_handler() const;

    bool on_main_thread() const;
    // Runs `job` on the main thread and waits for its result; runs it at once when already there.
    template <typename F>
    std::invoke_result_t<F> run_on_main_thread(F job) const;

    // Ends the application as Quit does: exit hooks, then the process ends with `status`.
    [[noreturn]] void exit(int status) const;

private:
    friend class Application;
    friend class WebviewWindowBuilder;
    std::shared_ptr<ApplicationState> m_state;
};

class Application {
public:
    // Runs the event loop on the main thread. Does not return: when the loop ends, the process ends with
    // the exit status the application asked for.
    [[noreturn]] void run() &&;
    const AppHandle& handle() const { return m_handle; }

private:
    friend class ApplicationBuilder;
    explicit Application(AppHandle handle) : m_handle(std::move(handle)) { }
    AppHandle m_handle;
};

class ApplicationBuilder {
public:
    // Creates a builder with the platform's defaults; draws the per-launch invoke key.
    [[nodiscard]] static Result<ApplicationBuilder> create(std::unique_ptr<Backend> backend,
                                                           EntropySource entropy = system_entropy);

    ApplicationBuilder&& plugin(std::unique_ptr<Plugin> plugin) &&;
    ApplicationBuilder&& command_handler(CommandHandler handler) &&;
    ApplicationBuilder&& setup(SetupHook hook) &&;

    // Initialises the plugins in registration order with their options, prepares the backend (default
    // menu included).
    [[nodiscard]] Result<Application> build(ApplicationContext context) &&;

    ApplicationBuilder(ApplicationBuilder&&) noexcept = default;
    ApplicationBuilder& operator=(ApplicationBuilder&&) noexcept = default;
    ~ApplicationBuilder();

private:
    ApplicationBuilder() = default;
    std::unique_ptr<Backend> m_backend;
    InvokeKey m_key{};
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_command_handler;
    SetupHook m_setup;
};

// ---- implementation of the templates

template <typename T>
T* AppHandle::plugin() const
{
    for (const auto& p : plugins()) {
        if (auto* typed = dynamic_cast<T*>(p.get()))
            return typed;
    }
    return nullptr;
}

template <typename F>
std::invoke_result_t<F> AppHandle::run_on_main_thread(F job) const
{
    using R = std::invoke_result_t<F>;
    if (on_main_thread())
        return job();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto result = task->get_future();
    backend().post_to_main_thread([task] { (*task)(); });
    return result.get();
}

}  // namespace vildra::app
