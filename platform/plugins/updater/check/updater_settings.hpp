// The updater's settings as the configuration's "updater" section gives them, checked on reading.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/plugins/updater/check/updater_error.hpp"

namespace vildra::updater {

// The text every refusal of the section starts with, before the reason.
inline constexpr std::string_view kSettingsUnreadable =
    "the configuration section of plugin `updater` cannot be read: ";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdaterSettings {
    // Endpoint URL texts, tried in order; they may hold {{current_version}}, {{target}}, {{arch}} and
    // {{bundle_type}}.
    std::vector<std::string> endpoints;
    // Base64 of the minisign public-key file that verifies packages.
    std::string pubkey;
    // "windows": {"installMode": ...}; kept, though only another system's installer uses it.
    std::optional<std::string> windows_install_mode;
    // "allowInsecureTransport": endpoints may use plain http. For test configurations only.
    bool allow_insecure_transport = false;
    // "acceptInvalidCertificates": TLS certificates and host names are not checked. Test configurations only.
    bool accept_invalid_certificates = false;
};

// Reads the section (nullptr: the plugin has none, so every setting keeps its default). Members other
// than the ones above are ignored. Every endpoint must be a URL with the scheme https unless
// allowInsecureTransport is true. Each refusal's text begins with kSettingsUnreadable.
[[nodiscard]] std::expected<UpdaterSettings, UpdaterError> read_updater_settings(const nlohmann::json* section);

}  // namespace vildra::updater
