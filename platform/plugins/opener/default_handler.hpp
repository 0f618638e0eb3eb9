// Opening an address with the system's default handler (the freedesktop default-application mechanism).
#pragma once

#include <expected>
#include <string_view>

#include "platform/plugins/opener/open_error.hpp"

namespace vildra::opener {

// Launches the default application registered for the address's scheme (for a file: address, for the
// file's content type) and returns once the launch has been made; no application is named.
[[nodiscard]] std::expected<void, OpenError> open_with_default_handler(std::string_view address);

}  // namespace vildra::opener
