// What saving a download needs from outside: where the user's folders are, and how to show a file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/app/application.hpp"
#include "platform/base/environment/environment.hpp"
#include "src/main/unique_download_path.hpp"

namespace vildra::desktop {

// Shows a saved file selected in the file manager. Whatever it meets is dropped: the user sees no
// message when the file cannot be shown.
using RevealItem = std::function<void(const std::string& path)>;

struct DownloadServices {
    environment::Environment environment = environment::Environment::system();
    RevealItem reveal;
    // The names given to web-view downloads not yet ended. Whoever saves into the Downloads folder
    // must share one set, or a save can take a name a download was given a moment before.
    std::shared_ptr<DownloadNamesInFlight> in_flight = std::make_shared<DownloadNamesInFlight>();
};

// The running process's folders, the opener plugin's reveal (nothing is shown when the application
// has no opener plugin), and the application's one set of names in flight.
DownloadServices shipped_download_services(const app::AppHandle& app, std::shared_ptr<DownloadNamesInFlight> in_flight);

}  // namespace vildra::desktop
