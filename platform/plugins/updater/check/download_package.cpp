// The package download: the request, its status check and the body.
#include "platform/plugins/updater/check/download_package.hpp"

#include "platform/plugins/updater/http/reason_phrase.hpp"

namespace vildra::updater {

[[nodiscard]] std::expected<std::string, UpdaterError> download_package(const Update& update,
                                                                        const ChunkCallback& on_chunk,
                                                                        const std::function<void()>& on_finished)
{
    HttpRequest request{
        .url = update.download_url,
        .headers = with_default_accept(update.headers, "application/octet-stream"),
        .on_chunk = on_chunk,
    };
    // The settings are copied so that forcing the transport for this request leaves the update's
    // own settings untouched.
    HttpClientSettings client = update.http;
    client.transport = Transport::HttpOrHttps;
    auto response = http_get(client, request);
    if (!response)
        return updater_error(UpdaterErrorCode::Network, response.error().detail);
    // Checked only once the whole body is in memory; e.g. a 404 fails with DownloadStatus and
    // on_finished is not called.
    if (response->status < 200 || response->status > 299)
        return updater_error(UpdaterErrorCode::DownloadStatus,
                             "Download request failed with status: " + status_text(response->status));
    if (on_finished)
        on_finished();
    // The body is moved out of the response, which is discarded on return.
    return std::move(response->body);
}

}  // namespace vildra::updater
