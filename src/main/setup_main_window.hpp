// The start-up hook: creates the "main" window on the site, then starts the update check.
#pragma once

#include <memory>

#include "platform/app/application.hpp"
#include "src/main/unique_download_path.hpp"

namespace vildra::desktop {

// `in_flight` is the application's one set of download names in flight, which the window's download
// callback shares with the save_download command.
[[nodiscard]] app::Result<void> setup_main_window(const app::AppHandle& app,
                                                  std::shared_ptr<DownloadNamesInFlight> in_flight);

}  // namespace vildra::desktop
