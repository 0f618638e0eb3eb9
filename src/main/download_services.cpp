// What saving a download needs from outside: where the user's folders are, and how to show a file.
#include "src/main/download_services.hpp"

#include <utility>

#include "platform/plugins/opener/opener_plugin.hpp"

namespace vildra::desktop {

DownloadServices shipped_download_services(const app::AppHandle& app, std::shared_ptr<DownloadNamesInFlight> in_flight)
{
    // The handle keeps the plugin alive for as long as the returned services are used.
    return DownloadServices{
        .environment = environment::Environment::system(),
        .reveal =
            [app](const std::string& path) {
                if (const auto* opener = app.plugin<opener::OpenerPlugin>())
                    (void)opener->reveal_item_in_dir(path);  // a file that cannot be shown changes nothing
            },
        .in_flight = std::move(in_flight),
    };
}

}  // namespace vildra::desktop
