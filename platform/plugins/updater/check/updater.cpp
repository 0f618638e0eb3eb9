// The release check: endpoints in order, the answer's status and body, the manifest, the decision.
#include "platform/plugins/updater/check/updater.hpp"

#include "platform/plugins/updater/check/endpoint_url.hpp"

namespace vildra::updater {

// Starts from a copy of the caller's headers and adds Accept only when none is there, in any case
// spelling, so a caller's "accept: text/plain" is kept and nothing is added.
HttpHeaders with_default_accept(const HttpHeaders& headers, std::string_view accept)
{
    HttpHeaders out = headers;
    if (!find_header(out, "Accept"))
        out.emplace_back("Accept", std::string(accept));
    return out;
}

std::string updater_user_agent() { return "vildra-updater/" + std::string(kUpdaterVersion); }

Updater::Updater(UpdaterSettings settings, semver::Version current_version, std::filesystem::path bundle_path,
                 UpdateTarget target, environment::Environment environment)
    : m_settings(std::move(settings)),
      m_current_version(std::move(current_version)),
      m_bundle_path(std::move(bundle_path)),
      m_target(std::move(target)),
      m_environment(std::move(environment))
{
}

HttpClientSettings Updater::http_settings(Transport transport) const
{
    return HttpClientSettings{
        .user_agent = updater_user_agent(),
        .transport = transport,
        .accept_invalid_certificates = m_settings.accept_invalid_certificates,
        .environment = m_environment,
    };
}

std::expected<std::optional<Update>, UpdaterError> Updater::check() const
{
    const std::string version_text = m_current_version.to_string();
    // The current version is passed as text because these values fill the endpoint placeholders
    // before each URL is parsed.
    const EndpointValues values{version_text, m_target.target, m_target.arch, m_target.installer_kind};
    // Only the manifest request follows allowInsecureTransport; the Update built below always gets
    // settings that allow plain http for its download.
    const HttpClientSettings client =
        http_settings(m_settings.allow_insecure_transport ? Transport::HttpOrHttps : Transport::HttpsOnly);

    // Holds the error of the latest endpoint that failed. An answer outside 2xx does not touch it,
    // so if endpoint A cannot be reached and endpoint B answers 404, the check ends with A's
    // Network error rather than NoValidRelease.
    std::optional<UpdaterError> remembered;
    std::optional<ReleaseManifest> manifest;
    for (const auto& endpoint : m_settings.endpoints) {
        auto address = endpoint_url(endpoint, values);
        // An endpoint that is no URL once filled in ends the whole check, and the endpoints after
        // it are not tried.
        if (!address)
            return std::unexpected(address.error());

        HttpRequest request{.url = address->href(),
                            .headers = with_default_accept(m_headers, "application/json"),
                            .on_chunk = {},
                            .max_body = kManifestLimit};
        // Passing kManifestLimit as max_body lets http_get end an oversized transfer early, which
        // the BodyTooLarge branch below reports.
        auto response = http_get(client, request);
        // A body that cannot be read ends the check at once, as one that is not JSON does.
        if (!response && response.error().code == HttpErrorCode::BodyTooLarge)
            return updater_error(UpdaterErrorCode::ManifestTooLarge,
                                 "the release JSON from " + address->href() + " is larger than 16 MiB and was refused");
        if (!response) {
            remembered = UpdaterError{UpdaterErrorCode::Network, response.error().detail};
            continue;
        }
        // Any status outside 200 to 299 moves on to the next endpoint without recording an error.
        if (response->status < 200 || response->status > 299)
            continue;
        // 204 lies inside the range above and ends the check with no update, so the later
        // endpoints are not asked.
        if (response->status == 204)
            return std::nullopt;

        auto document = read_json_with_duplicates(response->body);
        if (!document)
            return updater_error(UpdaterErrorCode::InvalidJson, document.error().detail);
        auto read = read_release_manifest(*document);
        // A body that is JSON but not a manifest is remembered, and the next endpoint is tried; if
        // none succeeds, this is the error returned.
        if (!read) {
            remembered = read.error();
            continue;
        }
        // The first endpoint with a readable manifest wins, and the failures before it are
        // forgotten.
        remembered.reset();
        manifest = std::move(*read);
        break;
    }
    if (remembered)
        return std::unexpected(*remembered);
    // Reached when the list is empty or every endpoint answered outside 2xx with no error
    // remembered.
    if (!manifest)
        return updater_error(UpdaterErrorCode::NoValidRelease, "Could not fetch a valid release JSON from the remote");

    // The package is looked up before the versions are compared: a manifest without one for this system
    // is an error whichever version it offers.
    auto package = choose_package(*manifest, platform_keys(m_target.target, m_target.arch, m_target.installer_kind));
    if (!package)
        return std::unexpected(package.error());
    // Equal or older versions give no update; the comparison is semver ordering, not text.
    if (!(manifest->version > m_current_version))
        return std::nullopt;

    return Update{
        .version = manifest->version,
        .current_version = m_current_version,
        .notes = manifest->notes,
        .pub_date = manifest->pub_date_text,
        .download_url = package->url,
        .signature = package->signature,
        .raw_json = manifest->raw,
        .bundle_path = m_bundle_path,
        .pubkey = m_settings.pubkey,
        .headers = m_headers,
        .http = http_settings(Transport::HttpOrHttps),
    };
}

}  // namespace vildra::updater
