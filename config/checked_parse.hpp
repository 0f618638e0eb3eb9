// Parses of build-time constants whose failure stops the building of the application context.
#pragma once

#include <source_location>
#include <string_view>

#include "platform/base/semver/version.hpp"

namespace vildra::config {

// The version `text` parsed, or, when it does not parse, the fatal-error report on the calling thread
// with the unexpected-error message, ": " and the parse error's description, at `where`.
semver::Version parse_version_or_stop(std::string_view text, std::source_location where);

}  // namespace vildra::config
