// The application's own command handler: the one command `save_download`.
#pragma once

#include <memory>
#include <string_view>

#include "platform/app/application.hpp"
#include "platform/app/invoke.hpp"
#include "src/main/download_services.hpp"
#include "src/main/save_download.hpp"

namespace vildra::desktop {

inline constexpr std::string_view kSaveDownloadCommand = "save_download";

// Returns false at once, reading and answering nothing, unless the command's name is exactly
// "save_download". Otherwise reads `name`, then `data`, as strings (the first failure answers the
// page with the argument-reading text), runs save_download, answers the page with the path or the
// error text, and returns true. Content of kWrittenOffMainFrom bytes or more that the call's reader
// decoded already is written through `off_main` when one is given, and answered when written.
bool answer_command(const app::Invoke& invoke, const DownloadServices& services, const OffMain& off_main = {});

// From this size on, writing the file would hold the main loop up long enough to be felt.
inline constexpr std::size_t kWrittenOffMainFrom = 1024 * 1024;

// The handler registered on the application builder: answer_command with the shipped services and the
// application's set of download names in flight.
bool dispatch_command(const app::AppHandle& app, const app::Invoke& invoke,
                      const std::shared_ptr<DownloadNamesInFlight>& in_flight);

}  // namespace vildra::desktop
