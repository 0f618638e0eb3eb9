// The updater: the release check against the configured endpoints, and the update it finds.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/environment/environment.hpp"
#include "platform/base/semver/version.hpp"
#include "platform/plugins/updater/check/release_manifest.hpp"
#include "platform/plugins/updater/check/updater_error.hpp"
#include "platform/plugins/updater/check/updater_settings.hpp"
#include "platform/plugins/updater/http/http_client.hpp"

namespace vildra::updater {

// The system an update is looked for: the endpoint placeholders' values and the platform keys.
struct UpdateTarget {
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string installer_kind = "app";
};

// A newer version offered by an endpoint, with everything the download and installation need.
struct Update {
    semver::Version version;
    semver::Version current_version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string download_url;
    std::string signature;
    nlohmann::json raw_json;
    // Carried over from the updater.
    std::filesystem::path bundle_path;
    std::string pubkey;
    HttpHeaders headers;
    HttpClientSettings http;
};

// The request headers with Accept set to `accept`, unless they already have an Accept header.
HttpHeaders with_default_accept(const HttpHeaders& headers, std::string_view accept);

// The updater component's own version: it names this updater in its User-Agent, whatever version of
// the application it updates.
inline constexpr std::string_view kUpdaterVersion = "1.1.2";

// The largest version manifest read: real ones are a few KiB, and the body is held whole in memory.
inline constexpr std::size_t kManifestLimit = 16 * 1024 * 1024;

// "vildra-updater/" and the updater component's version.
std::string updater_user_agent();

class Updater {
public:
    Updater(UpdaterSettings settings, semver::Version current_version, std::filesystem::path bundle_path,
            UpdateTarget target = {}, environment::Environment environment = environment::Environment::system());

    // Asks the endpoints in order. No update when the offered version is not newer than the current one
    // or an endpoint answers 204; an error when no endpoint gave a manifest, a body is not JSON, an
    // endpoint is no URL, or the manifest has no package for this system (even for an older version).
    [[nodiscard]] std::expected<std::optional<Update>, UpdaterError> check() const;

    const semver::Version& current_version() const { return m_current_version; }
    const std::filesystem::path& bundle_path() const { return m_bundle_path; }
    const UpdaterSettings& settings() const { return m_settings; }
    const UpdateTarget& target() const { return m_target; }

private:
    HttpClientSettings http_settings(Transport transport) const;

    UpdaterSettings m_settings;
    semver::Version m_current_version;
    std::filesystem::path m_bundle_path;
    UpdateTarget m_target;
    environment::Environment m_environment;
    HttpHeaders m_headers;  // extra request headers; none are configured
};

}  // namespace vildra::updater
