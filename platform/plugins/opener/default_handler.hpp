// Opening an address with the system's default handler (the freedesktop default-application mechanism).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vildra::opener {

struct OpenError {
    std::string message;
};

// Launches the default application registered for the address's scheme and returns once the launch
// has been made; no application is named.
std::expected<void, OpenError> open_with_default_handler(std::string_view address);

}  // namespace vildra::opener
