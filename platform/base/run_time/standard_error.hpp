// Writing a report to standard error directly, without the C library's buffers.
#pragma once

#include <string>

namespace vildra::run_time {

// Writes all of `text` to file descriptor 2 with write(2), so that a report is complete even when the
// process ends right after; a failing write ends the attempt quietly.
void write_to_standard_error(const std::string& text);

}  // namespace vildra::run_time
