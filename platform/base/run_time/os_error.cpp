// The text by which a system error number is shown in error descriptions.
#include "platform/base/run_time/os_error.hpp"

#include <array>
#include <cstring>

namespace vildra::run_time {

std::string os_error_description(int error)
{
    // The GNU strerror_r returns a pointer to the text (possibly a static one, possibly `buffer`);
    // unlike strerror it never shares a buffer between threads.
    std::array<char, 256> buffer{};
    const char* text = strerror_r(error, buffer.data(), buffer.size());
    return std::string(text) + " (os error " + std::to_string(error) + ")";
}

}  // namespace vildra::run_time
