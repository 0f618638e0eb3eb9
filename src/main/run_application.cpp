// Start-up in its fixed order: builder and plugins, the context thread, the build, the event loop.
#include "src/main/run_application.hpp"
#include "src/main/run_shipped_application.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/fatal/named_thread.hpp"
#include "platform/base/run_time/exit_process.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/plugins/app/app_plugin.hpp"
#include "platform/plugins/opener/opener_plugin.hpp"
#include "platform/plugins/updater/updater_plugin.hpp"
#include "platform/plugins/window_state/window_state_plugin.hpp"
#include "src/main/dispatch_command.hpp"
#include "src/main/setup_main_window.hpp"

namespace vildra::desktop {

namespace {

// Short enough for the system's 15-byte thread names.
constexpr const char* kContextThreadName = "context-builder";

// Installed while the context is built: an allocation that fails ends the process where it failed,
// with the run time's own report (which names std::bad_alloc) alone. Nothing is unwound or released,
// and neither the thread's fatal report nor the main thread's line follows.
[[noreturn]] void allocation_failed()
{
    try {
        throw std::bad_alloc();
    } catch (...) {
        std::terminate();
    }
}

}  // namespace

StartupParts shipped_startup_parts()
{
    // The command and the main window's download callback share the names given to downloads not yet
    // ended, so neither hands out a name the other has just given away; each holds the set as long as
    // it lives.
    auto in_flight = std::make_shared<DownloadNamesInFlight>();
    return StartupParts{
        .make_backend = gtk::make_backend,
        .entropy = app::system_entropy,
        .context_body =
            [](std::unique_ptr<app::AssetSet> assets) { return config::context_thread_body(std::move(assets)); },
        .context_stack_bytes = 8 * 1024 * 1024,
        .command_handler = [in_flight](const app::AppHandle& app,
                                       const app::Invoke& invoke) { return dispatch_command(app, invoke, in_flight); },
        .setup = [in_flight](const app::AppHandle& app) { return setup_main_window(app, in_flight); },
    };
}

void run_application(StartupParts parts)
{
    auto created = app::ApplicationBuilder::create(parts.make_backend(), parts.entropy);
    if (!created)
        fatal::fatal_unexpected_error(created.error().message);

    auto builder = std::move(*created)
                       // The platform's core "app" plugin first: it answers the pages' name, version
                       // and identifier calls and has no page script.
                       .plugin(std::make_unique<app_plugin::AppPlugin>())
                       .plugin(std::make_unique<opener::OpenerPlugin>())
                       .plugin(std::make_unique<window_state::WindowStatePlugin>())
                       .plugin(std::make_unique<updater::UpdaterPlugin>())
                       .command_handler(std::move(parts.command_handler))
                       .setup(std::move(parts.setup));

    auto context = fatal::run_on_named_thread(
        kContextThreadName, parts.context_stack_bytes,
        [assets = config::make_empty_asset_set(), body = std::move(parts.context_body)]() mutable {
            const std::new_handler previous = std::set_new_handler(allocation_failed);
            auto built = body(std::move(assets));
            std::set_new_handler(previous);
            return built;
        });
    if (!context) {
        if (context.error().code != fatal::ThreadErrorCode::BodyFailed)
            fatal::fatal_error("unable to create thread with 8MiB stack: " + context.error().detail);
        // The context thread has written its own report already.
        std::fputs("the generated application context failed during its creation\n", stderr);
        run_time::exit_process(fatal::kFatalExitStatus);
    }

    auto application = std::move(builder).build(std::move(*context));
    if (!application)
        fatal::fatal_error("error while running vildra desktop: " + application.error().debug_description());
    std::move(*application).run();
}

void run_shipped_application() { run_application(shipped_startup_parts()); }

}  // namespace vildra::desktop
