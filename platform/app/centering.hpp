// Where a centred window goes: the arithmetic, in physical pixels, of a window centred on a display.
#pragma once

#include <vector>

#include "platform/app/geometry.hpp"

namespace vildra::app {

// The logical position of a window of `inner` logical size (clamped to `minimum`) centred on the usable
// area of a display with `scale`. Sizes are scaled and rounded half away from zero; the halving
// truncates toward zero, so a window larger than the area gets a negative offset.
LogicalPosition centered_position(LogicalSize inner, LogicalSize minimum, const PhysicalRect& work_area, double scale);

// The display a window without a requested position is centred on: the primary one, else the first.
const Monitor* main_monitor(const std::vector<Monitor>& monitors);

}  // namespace vildra::app
