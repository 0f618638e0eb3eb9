// Building and running the application: plugins in registration order, the start-up hook, the exit path.
#include "platform/app/application.hpp"

#include <span>

#include "platform/app/application_state.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/posix/random_bytes.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/run_time.hpp"
#include "platform/ipc/bridge_script.hpp"
#include "platform/ipc/invoke_key_text.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::app {

[[nodiscard]] std::expected<InvokeKey, std::string> system_entropy()
{
    InvokeKey key{};
    // On failure the text is "getrandom: " followed by the system's description of the error
    // number.
    if (const std::error_code error = posix::fill_random(std::as_writable_bytes(std::span(key))))
        return std::unexpected("getrandom: " + run_time::os_error_description(error.value()));
    return key;
}

// ---- ApplicationState

run_time::RunTime& ApplicationState::run_time()
{
    // The first caller on any thread creates the run time, and every later call returns that same
    // one.
    std::call_once(m_run_time_once, [this] { m_run_time = std::make_unique<run_time::RunTime>(); });
    return *m_run_time;
}

void ApplicationState::exit(int status)
{
    // The handle holds the state alive while the hooks run; plugins see the exit in registration
    // order.
    const AppHandle handle(self.lock());
    for (const auto& plugin : plugins)
        plugin->on_exit(handle);
    // The run time and the windows are never torn down: a task still running (an update download)
    // must not delay the end, and no toolkit destructor should run under it.
    run_time::exit_process(status);
}

void ApplicationState::on_window_event(Window& window, WindowEvent event)
{
    const AppHandle handle(self.lock());
    for (const auto& plugin : plugins)
        plugin->on_window_event(handle, window, event);
}

// A request to quit takes the same path as exit(0), so every plugin's on_exit hook runs before the
// process ends.
void ApplicationState::on_exit_requested() { exit(0); }

void ApplicationState::on_command_call(Window& window, ipc::IpcCall call, InvokeResolver resolver)
{
    // The call goes to the dispatcher together with the local-page rules derived from the frontend
    // address at build time.
    dispatch_command_call(AppHandle(self.lock()), local_pages, window, std::move(call), std::move(resolver));
}

std::optional<std::string> ApplicationState::command_call_refusal(Window& window, std::string_view key,
                                                                  const url::Url& page)
{
    return app::command_call_refusal(context.access, local_pages, window, key, page);
}

// ---- AppHandle

const ApplicationContext& AppHandle::context() const { return m_state->context; }
Backend& AppHandle::backend() const { return *m_state->backend; }
const InvokeKey& AppHandle::invoke_key() const { return m_state->invoke_key; }
run_time::RunTime& AppHandle::run_time() const { return m_state->run_time(); }
const std::vector<std::unique_ptr<Plugin>>& AppHandle::plugins() const { return m_state->plugins; }
const CommandHandler& AppHandle::command_handler() const { return m_state->command_handler; }
// The main thread is the one whose id the state recorded; a call from any other thread returns
// false.
bool AppHandle::on_main_thread() const { return std::this_thread::get_id() == m_state->main_thread; }
void AppHandle::exit(int status) const { m_state->exit(status); }

// ---- Application

void Application::run() &&
{
    Backend& backend = m_handle.backend();
    // The callback runs once the loop is up. It creates the declared windows in their declared
    // order, prepares the assets, and then runs the setup hook, so the hook sees both the windows
    // and the prepared assets.
    backend.run([handle = m_handle] {
        const ApplicationContext& context = handle.context();
        for (const auto& declared : context.settings.declared_windows) {
            auto url = url::Url::parse(declared.url);
            // A declared address that does not parse stops the application before any later window
            // is created.
            if (!url)
                fatal::fatal_error("invalid address of declared window " + declared.label);
            WindowConfig config;
            config.label = declared.label;
            config.url = std::move(*url);
            if (auto window = handle.backend().create_window(std::move(config), {}); !window)
                fatal::fatal_error("Failed to setup app: " + window.error().message);
        }
        if (context.assets)
            context.assets->prepare();
        const SetupHook& setup = handle.m_state->setup;
        // Without a setup hook, start-up ends with the assets prepared.
        if (!setup)
            return;
        if (auto result = setup(handle); !result)
            fatal::fatal_error("Failed to setup app: error encountered during setup hook: " + result.error().message);
    });
    // Reached once the loop has returned; the process then ends with status 0.
    run_time::exit_process(0);
}

// ---- ApplicationBuilder

ApplicationBuilder::~ApplicationBuilder() = default;

Result<ApplicationBuilder> ApplicationBuilder::create(std::unique_ptr<Backend> backend, EntropySource entropy)
{
    // The key is drawn once per builder; a failed draw becomes a RandomSource error that carries
    // the source's text.
    auto key = entropy();
    if (!key)
        return make_error(ErrorCode::RandomSource, key.error());
    ApplicationBuilder builder;
    builder.m_backend = std::move(backend);
    builder.m_key = *key;
    return builder;
}

ApplicationBuilder&& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin) &&
{
    m_plugins.push_back(std::move(plugin));
    return std::move(*this);
}

ApplicationBuilder&& ApplicationBuilder::command_handler(CommandHandler handler) &&
{
    m_command_handler = std::move(handler);
    return std::move(*this);
}

ApplicationBuilder&& ApplicationBuilder::setup(SetupHook hook) &&
{
    m_setup = std::move(hook);
    return std::move(*this);
}

Result<Application> ApplicationBuilder::build(ApplicationContext context) &&
{
    auto state = std::make_shared<ApplicationState>();
    // The weak self-reference must be set before any handle is made, since the exit, window-event
    // and command-call handlers rebuild handles from it.
    state->self = state;
    state->context = std::move(context);
    state->backend = std::move(m_backend);
    state->invoke_key = m_key;
    state->plugins = std::move(m_plugins);
    state->command_handler = std::move(m_command_handler);
    state->setup = std::move(m_setup);
    state->local_pages = LocalPages::from_settings(state->context.settings.frontend_url);
    // The bridge goes first into every frame; its relay into the main frame's isolated world.
    state->platform_scripts = {
        PageScript{ipc::page_bridge_script(ipc::invoke_key_text(state->invoke_key)), ScriptFrames::AllFrames,
                   std::nullopt},
        PageScript{ipc::relay_script(ipc::invoke_key_text(state->invoke_key)), ScriptFrames::MainFrameOnly,
                   std::string(ipc::kRelayWorldName)},
    };
    const AppHandle handle(state);

    // Plugins are initialised in registration order, each with its options looked up by plugin
    // name, or nullptr when none are given. The first failure ends the build, so later plugins and
    // the backend are never initialised.
    for (const auto& plugin : state->plugins) {
        const auto& options = state->context.settings.plugins;
        auto found = options.find(std::string(plugin->name()));
        const nlohmann::json* plugin_options = found == options.end() ? nullptr : &found->second;
        if (auto result = plugin->initialize(handle, plugin_options); !result)
            return std::unexpected(result.error());
    }

    const ApplicationContext& ctx = state->context;
    // A missing version becomes an empty string.
    BackendSettings settings{
        .identifier = ctx.settings.identifier,
        .product_name = ctx.product.name,
        .version = ctx.settings.version.value_or(""),
        .window_icon_sizes = ctx.settings.window_icon_sizes,
        .invoke_key = ipc::invoke_key_text(state->invoke_key),
    };
    // The backend is prepared only after every plugin has initialised, and it is handed the state
    // itself.
    if (auto result = state->backend->initialize(settings, *state); !result)
        return std::unexpected(result.error());
    return Application(handle);
}

}  // namespace vildra::app
