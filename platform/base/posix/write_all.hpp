// Writing a whole buffer to a file descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <system_error>

namespace vildra::posix {

// Writes all of `content` to `fd`: at the current position with write(2), or from `offset` on with
// pwrite(2) when one is given. Interrupted calls are retried and short writes continued; a call that
// takes nothing of a non-empty write is reported as ENOSPC (a regular file out of room). The error
// of the failing call, or none.
[[nodiscard]] std::error_code write_all(int fd, std::span<const std::byte> content,
                                        std::optional<off_t> offset = std::nullopt);

}  // namespace vildra::posix
