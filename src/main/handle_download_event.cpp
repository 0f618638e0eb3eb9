// The main web view's download callback: where a download the web view makes itself is saved.
#include "src/main/handle_download_event.hpp"

#include <memory>
#include <string_view>
#include <utility>
#include <variant>

#include "src/main/unique_download_path.hpp"

namespace vildra::desktop {

std::string download_name_from_address(const url::Url& address)
{
    if (address.has_opaque_path())
        return std::string(DEFAULT_DOWNLOAD_NAME);
    const std::string path = address.pathname();
    if (!path.starts_with('/'))
        return std::string(DEFAULT_DOWNLOAD_NAME);
    std::string last = path.substr(path.rfind('/') + 1);
    if (last.empty())
        return std::string(DEFAULT_DOWNLOAD_NAME);
    return last;
}

bool handle_download_event(const app::DownloadEvent& event, const DownloadServices& services)
{
    if (const auto* requested = std::get_if<app::DownloadRequested>(&event)) {
        // The name stays taken until the web view has put the file there or given up.
        auto claim =
            claim_download_path(download_name_from_address(requested->url), services.environment, *services.in_flight);
        if (!claim)
            return false;
        requested->destination = claim->path();
        requested->hold = std::make_shared<DownloadNamesInFlight::Claim>(std::move(*claim));
        return true;
    }
    const auto& ended = std::get<app::DownloadEnded>(event);
    if (ended.success && ended.path && services.reveal)
        services.reveal(*ended.path);
    return true;
}

}  // namespace vildra::desktop
