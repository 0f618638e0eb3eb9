// Writing a report to standard error directly.
#include "platform/base/run_time/standard_error.hpp"

#include <unistd.h>

#include <span>

#include "platform/base/posix/write_all.hpp"

namespace vildra::run_time {

void write_to_standard_error(const std::string& text)
{
    // Nowhere is left to report a failed write to standard error, so its error is dropped.
    (void)posix::write_all(STDERR_FILENO, std::as_bytes(std::span(text)));
}

}  // namespace vildra::run_time
