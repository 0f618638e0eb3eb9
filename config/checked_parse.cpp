// Parses of build-time constants that stop the building of the context when they fail.
#include "config/checked_parse.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/fatal/fatal.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"

namespace vildra::config {

semver::Version parse_version_or_stop(std::string_view text, std::source_location where)
{
    auto version = semver::Version::parse(text);
    // fatal_unexpected_error stops the calling thread, so the dereference below runs only after a
    // successful parse.
    if (!version)
        fatal::fatal_unexpected_error(version.error().message(), where);
    // Dereferencing the moved expected moves the parsed value out rather than copying it.
    return *std::move(version);
}

glob::GlobPattern compile_glob_or_stop(std::string_view text, std::source_location where)
{
    auto pattern = glob::GlobPattern::compile(text);
    if (!pattern)
        fatal::fatal_unexpected_error(pattern.error().message(), where);
    return *std::move(pattern);
}

std::shared_ptr<const url_pattern::UrlPattern> compile_origin_or_stop(std::string_view text, std::source_location where)
{
    auto pattern = url_pattern::compile_origin_pattern(text);
    if (!pattern)
        fatal::fatal_unexpected_error(pattern.error().description(), where);
    return *std::move(pattern);
}

nlohmann::json parse_json_or_stop(std::string_view text, std::source_location where)
{
    // With exceptions turned off, a parse error yields a discarded value instead of throwing. The
    // check below turns that into the fatal stop, and the report quotes the whole text.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        fatal::fatal_unexpected_error("invalid JSON text " + std::string(text), where);
    return value;
}

}  // namespace vildra::config
