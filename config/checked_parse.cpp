// Parses of build-time constants that stop the building of the context when they fail.
#include "config/checked_parse.hpp"

#include <utility>

#include "platform/base/fatal/fatal.hpp"

namespace vildra::config {

semver::Version parse_version_or_stop(std::string_view text, std::source_location where)
{
    auto version = semver::Version::parse(text);
    if (!version)
        fatal::fatal_unexpected_error(version.error().message(), where);
    return *std::move(version);
}

}  // namespace vildra::config
