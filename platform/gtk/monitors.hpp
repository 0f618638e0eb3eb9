// The connected displays as GDK reports them, converted to physical pixels.
#pragma once

#include <vector>

#include "platform/app/geometry.hpp"

namespace vildra::gtk {

std::vector<app::Monitor> list_monitors();

}  // namespace vildra::gtk
