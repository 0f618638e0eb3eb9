// The updater's error value: a closed code saying which stage failed and the text that stage gives.
#pragma once

#include <expected>
#include <string>

namespace vildra::updater {

enum class UpdaterErrorCode {
    InvalidSettings,     // the configuration's updater section cannot be read or breaks a rule
    NoEndpoints,         // the endpoint list is empty
    NoBundle,            // the executable's path is unknown, or its folder is no application bundle
    InvalidEndpointUrl,  // an endpoint is no URL once its placeholders are filled in
    Network,             // a request could not be sent or no response arrived
    InvalidJson,         // the endpoint's body is not JSON
    ManifestTooLarge,    // the endpoint's body is larger than a manifest may be
    InvalidManifest,     // the JSON is not a version manifest
    NoValidRelease,      // no endpoint gave a manifest
    MissingPlatform,     // the manifest's platforms hold none of the keys for this system
    DownloadStatus,      // the package's server answered with a status outside 200 to 299
    Signature,           // the package's signature does not verify with the configured key
    Install,             // unpacking or replacing the bundle failed
};

struct UpdaterError {
    UpdaterErrorCode code = UpdaterErrorCode::Network;
    std::string detail;
};

inline std::unexpected<UpdaterError> updater_error(UpdaterErrorCode code, std::string detail)
{
    return std::unexpected(UpdaterError{code, std::move(detail)});
}

}  // namespace vildra::updater
