// The process entry's one call, declared without the platform's headers so that the entry compiles in no time.
#pragma once

namespace vildra::desktop {

// run_application with the shipped start-up parts; returns only by ending the process.
[[noreturn]] void run_shipped_application();

}  // namespace vildra::desktop
