// The fatal-error report: what a thread writes to standard error when the program cannot go on.
#include "platform/base/fatal/fatal.hpp"

#include <cstdlib>
#include <string>

#include "platform/base/fatal/backtrace.hpp"
#include "platform/base/fatal/thread_hand_off.hpp"
#include "platform/base/run_time/exit_process.hpp"
#include "platform/base/run_time/standard_error.hpp"
#include "platform/base/run_time/thread_name.hpp"

#ifndef VILDRA_SOURCE_DIR
#define VILDRA_SOURCE_DIR ""
#endif

namespace vildra::fatal {

namespace {

// The compiler records the path it was given, which the build makes absolute; the report names the
// file as it appears in the tree.
std::string_view path_in_tree(std::string_view file)
{
    constexpr std::string_view source_dir = VILDRA_SOURCE_DIR;
    if (!source_dir.empty() && file.size() > source_dir.size() && file.starts_with(source_dir))
        file.remove_prefix(source_dir.size());
    return file;
}

bool backtrace_wanted()
{
    const char* value = std::getenv(kBacktraceVariable.data());
    return value && value[0] != '\0' && std::string_view(value) != "0";
}

}  // namespace

void fatal_error(std::string_view message, std::source_location where)
{
    std::string report = "fatal error in thread '" + run_time::current_thread_name() + "' at " +
                         std::string(path_in_tree(where.file_name())) + ":" + std::to_string(where.line()) + ":" +
                         std::to_string(where.column()) + "\n";
    report += message;
    report += "\n";
    if (backtrace_wanted()) {
        report += "backtrace:\n";
        append_backtrace(report);
    } else {
        report += "hint: set " + std::string(kBacktraceVariable) +
                  "=1 in the environment to add a backtrace to this report\n";
    }
    // One write, so that reports of two threads failing together do not interleave line by line.
    run_time::write_to_standard_error(report);
    detail::hand_off_if_on_named_thread();
    run_time::exit_process(kFatalExitStatus);
}

void fatal_unexpected_error(std::string_view debug_description, std::source_location where)
{
    std::string message(kUnexpectedErrorMessage);
    message += ": ";
    message += debug_description;
    fatal_error(message, where);
}

}  // namespace vildra::fatal
