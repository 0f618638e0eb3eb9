// The version manifest an update endpoint answers with, and the choice of this system's package in it.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/semver/version.hpp"
#include "platform/plugins/updater/check/rfc3339.hpp"
#include "platform/plugins/updater/check/updater_error.hpp"

namespace vildra::updater {

// The manifest's JSON with the repeated object keys it held, so that the reader can name a member
// given twice.
struct JsonWithDuplicates {
    // Of a repeated key, the last value counts.
    nlohmann::json value;
    // The JSON pointer (RFC 6901) of every member whose key was repeated in its object, e.g. "/version".
    std::set<std::string> duplicates;
};

struct JsonTextError {
    std::string detail;  // the reader's description, with the byte position
};

// Reads `text` as exactly one JSON value (white space around it only), strictly (platform/base/json).
[[nodiscard]] std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text);

struct PackageLocation {
    std::string url;        // the package's download address, a valid URL
    std::string signature;  // base64 of the minisign signature file's text
};

struct ReleaseManifest {
    semver::Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date_text;
    std::optional<DateTime> pub_date;
    // Present when the manifest has "platforms"; then the top-level url and signature are not used.
    std::optional<std::map<std::string, PackageLocation>> platforms;
    // The top-level url and signature, when there are no platforms.
    std::optional<PackageLocation> package;
    nlohmann::json raw;
};

// Reads a manifest object: "version" (or "name"; leading "v" characters dropped), "notes", "pub_date"
// (RFC 3339), "platforms" (key to {"url", "signature"}), "url" and "signature" (both required when there
// are no platforms). Other members are ignored. A member named twice, in the text or as both "version"
// and "name", is refused with "duplicate field `NAME`".
[[nodiscard]] std::expected<ReleaseManifest, UpdaterError> read_release_manifest(const JsonWithDuplicates& document);

// The platform keys tried, in order: "target-arch-kind", then "target-arch".
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view installer_kind);

// The package for the first of `keys` present in the platforms, or the top-level one without platforms.
[[nodiscard]] std::expected<PackageLocation, UpdaterError> choose_package(const ReleaseManifest& manifest,
                                                                          const std::vector<std::string>& keys);

}  // namespace vildra::updater
