// Opening an address with one installed application chosen by name instead of the default handler.
#pragma once

#include <expected>
#include <string_view>

#include "platform/plugins/opener/open_error.hpp"

namespace vildra::opener {

// Launches the installed application that `application` names with the address and returns once the
// launch has been made. An application answers to its desktop-entry id with or without ".desktop"
// ("org.example.Viewer"), to its name as the entry writes it ("Viewer"), and to the file name of its
// program ("viewer"); the first entry in GIO's order that answers is used.
[[nodiscard]] std::expected<void, OpenError> open_with_application(std::string_view address,
                                                                   std::string_view application);

}  // namespace vildra::opener
