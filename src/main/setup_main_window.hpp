// The start-up hook: creates the "main" window on the site, then starts the update check.
#pragma once

#include "platform/app/application.hpp"

namespace vildra::desktop {

app::Result<void> setup_main_window(const app::AppHandle& app);

}  // namespace vildra::desktop
