// The backtrace of the calling thread, as lines of text for the fatal-error report.
#pragma once

#include <string>

namespace vildra::fatal {

// Appends one line per frame of the calling thread's stack, innermost first, each
// "  #N 0xADDRESS FUNCTION at FILE:LINE" (function, file and line as far as the program's symbols
// and debugging information tell), leaving out the frames of this function itself.
void append_backtrace(std::string& out);

}  // namespace vildra::fatal
