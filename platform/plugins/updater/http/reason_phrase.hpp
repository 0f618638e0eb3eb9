// The standard reason phrase of an HTTP status code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vildra::updater {

// The phrase the HTTP registry gives `code` ("Not Found" for 404), or none for a code without one.
std::optional<std::string_view> reason_phrase(long code);

// The status as an error text shows it: "404 Not Found", or "599 <unknown status code>".
std::string status_text(long code);

}  // namespace vildra::updater
