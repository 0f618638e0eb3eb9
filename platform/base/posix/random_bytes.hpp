// Random bytes from the kernel's source.
#pragma once

#include <cstddef>
#include <span>
#include <system_error>

namespace vildra::posix {

// Fills `bytes` from getrandom(2), retrying interrupted and short reads; the error of the failing
// call, or none. Blocks only until the kernel's source is first seeded.
[[nodiscard]] std::error_code fill_random(std::span<std::byte> bytes);

}  // namespace vildra::posix
