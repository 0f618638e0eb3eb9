// Writing a report to standard error directly.
#include "platform/base/run_time/standard_error.hpp"

#include <unistd.h>

namespace vildra::run_time {

void write_to_standard_error(const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace vildra::run_time
