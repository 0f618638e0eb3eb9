// The fatal-error report: what a thread writes to standard error when the program cannot go on.
#pragma once

#include <source_location>
#include <string_view>

namespace vildra::fatal {

// The standard message for an error result where only success could be accepted.
inline constexpr std::string_view kUnexpectedErrorMessage = "an operation that must not fail returned an error";

// The environment variable that adds a backtrace to the report: any value but "" and "0".
inline constexpr std::string_view kBacktraceVariable = "VILDRA_BACKTRACE";

// The exit status of every fatal stop.
inline constexpr int kFatalExitStatus = 101;

// Writes the fatal-error report to standard error, in one write:
//
//   fatal error in thread 'main' at src/main/run_application.cpp:42:9
//   <message>
//   hint: set VILDRA_BACKTRACE=1 in the environment to add a backtrace to this report
//
// The thread is "main" on the main thread, else the thread's name (or "<unnamed>"); the file is
// given relative to the top of the source tree when it lies inside it. With VILDRA_BACKTRACE set,
// the hint is replaced by "backtrace:" and one line per frame.
//
// Then, on a thread running the body of run_on_named_thread (named_thread.hpp), only that thread
// stops: the waiting thread learns that the body failed fatally and decides what happens next.
// Anywhere else the process ends with status 101 through run_time::exit_process.
[[noreturn]] void fatal_error(std::string_view message, std::source_location where = std::source_location::current());

// fatal_error with kUnexpectedErrorMessage + ": " + `debug_description`: for an error result that
// the caller had no way to handle.
[[noreturn]] void fatal_unexpected_error(std::string_view debug_description,
                                         std::source_location where = std::source_location::current());

}  // namespace vildra::fatal
