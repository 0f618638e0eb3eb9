// Writing a whole buffer to a file descriptor.
#include "platform/base/posix/write_all.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vildra::posix {

namespace {

// The most one call is given; Linux itself writes at most a little less per call.
constexpr std::size_t kMaxWriteBytes = 2'147'483'647;

}  // namespace

std::error_code write_all(int fd, std::span<const std::byte> content, std::optional<off_t> offset)
{
    while (!content.empty()) {
        const std::size_t chunk = std::min(content.size(), kMaxWriteBytes);
        const ssize_t written =
            offset ? ::pwrite(fd, content.data(), chunk, *offset) : ::write(fd, content.data(), chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::system_category()};
        }
        if (written == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        content = content.subspan(static_cast<std::size_t>(written));
        if (offset)
            *offset += written;
    }
    return {};
}

}  // namespace vildra::posix
