// The update task spawned once per launch: find a newer signed version and install it, silently.
#pragma once

#include "platform/app/application.hpp"

namespace vildra::desktop {

// Asks the updater plugin for an updater, checks the endpoint, and when a newer version exists
// downloads, verifies and installs it. Every error and the outcome are dropped; nothing is printed.
void check_for_update(app::AppHandle app);

}  // namespace vildra::desktop
