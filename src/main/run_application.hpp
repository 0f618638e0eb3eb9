// The process entry's body: assembles the application, builds its context, runs the event loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/app/application.hpp"

namespace vildra::desktop {

// The platform's parts that start-up is assembled from. The shipped binary uses the real ones; tests
// run start-up in a child process with one of them failing.
struct StartupParts {
    std::function<std::unique_ptr<app::Backend>()> make_backend;
    app::EntropySource entropy = app::system_entropy;
    std::function<app::ApplicationContext(std::unique_ptr<app::AssetSet>)> context_body;
    std::size_t context_stack_bytes = 8 * 1024 * 1024;
    app::CommandHandler command_handler;
    app::SetupHook setup;
};

StartupParts shipped_startup_parts();

// Returns only by ending the process: status 0 after an ordinary quit, 101 after a start-up failure.
[[noreturn]] void run_application(StartupParts parts = shipped_startup_parts());

}  // namespace vildra::desktop
