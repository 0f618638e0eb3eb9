// Random bytes from the kernel's source.
#include "platform/base/posix/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>

namespace vildra::posix {

std::error_code fill_random(std::span<std::byte> bytes)
{
    while (!bytes.empty()) {
        // Flags 0 draws from the kernel's default source. The call may fill fewer bytes than
        // asked, so the loop moves past what was filled and asks again for the rest.
        const ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::system_category()};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

}  // namespace vildra::posix
