// Assembles the application context from the build-time constants: the one record the platform's
// application is built from.
#pragma once

#include <memory>
#include <source_location>

#include "platform/app/asset_set.hpp"
#include "platform/app/context.hpp"

namespace vildra::config {

// Builds the context around `assets` from constants only: it reads no file, no environment variable
// and no clock. Every parse is checked: the version text, and the 285 label globs and 190 remote URL
// patterns that the command permission table compiles, one set per grant. Should one fail, the calling
// thread stops with the fatal-error report (the unexpected-error message, ": " and the parse error's
// description) at `where`, which defaults to the caller's location: the place where the context is
// created.
app::ApplicationContext make_application_context(std::unique_ptr<app::AssetSet> assets,
                                                 std::source_location where = std::source_location::current());

// The body of the context thread: builds the context from the asset set the process entry handed the
// thread, for the entry to take once it has joined the thread. `where` is passed on to
// make_application_context, so a failure is reported at the caller's location.
app::ApplicationContext context_thread_body(std::unique_ptr<app::AssetSet> assets,
                                            std::source_location where = std::source_location::current());

}  // namespace vildra::config
