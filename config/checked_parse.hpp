// Parses of build-time constants whose failure stops the building of the application context.
#pragma once

#include <memory>
#include <source_location>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/glob/glob_pattern.hpp"
#include "platform/base/semver/version.hpp"
#include "platform/base/url_pattern/url_pattern.hpp"

namespace vildra::config {

// The version `text` parsed, or, when it does not parse, the fatal-error report on the calling thread
// with the unexpected-error message, ": " and the parse error's description, at `where`.
semver::Version parse_version_or_stop(std::string_view text, std::source_location where);

// A window- or web-view-label pattern compiled as a glob, or the same fatal stop with the glob error's
// description.
glob::GlobPattern compile_glob_or_stop(std::string_view text, std::source_location where);

// A remote origin's URL pattern compiled by the origin rule, or the same fatal stop with the pattern
// error's description.
std::shared_ptr<const url_pattern::UrlPattern> compile_origin_or_stop(std::string_view text,
                                                                      std::source_location where);

// A JSON text written by the build, or the same fatal stop.
nlohmann::json parse_json_or_stop(std::string_view text, std::source_location where);

}  // namespace vildra::config
