// What saving a download needs from outside: where the user's folders are, and how to show a file.
#pragma once

#include <functional>
#include <string>

#include "platform/app/application.hpp"
#include "platform/base/folders/environment.hpp"

namespace vildra::desktop {

// Shows a saved file selected in the file manager. Whatever it meets is dropped: the user sees no
// message when the file cannot be shown.
using RevealItem = std::function<void(const std::string& path)>;

struct DownloadServices {
    folders::Environment environment = folders::Environment::system();
    RevealItem reveal;
};

// The running process's folders, and the opener plugin's reveal (nothing is shown when the
// application has no opener plugin).
DownloadServices shipped_download_services(const app::AppHandle& app);

}  // namespace vildra::desktop
