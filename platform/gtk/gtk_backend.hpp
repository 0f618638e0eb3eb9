// The Linux backend: GTK 3 windows holding WebKitGTK web views, and the GTK main loop.
#pragma once

#include <memory>
#include <vector>

#include "platform/app/backend.hpp"

namespace vildra::gtk {

// The backend for this platform. Creating it touches no display; initialize() does.
std::unique_ptr<app::Backend> make_backend();

}  // namespace vildra::gtk
