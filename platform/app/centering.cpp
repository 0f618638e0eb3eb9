// Centring arithmetic for new windows.
#include "platform/app/centering.hpp"

#include <algorithm>
#include <cmath>

namespace vildra::app {

LogicalPosition centered_position(LogicalSize inner, LogicalSize minimum, const PhysicalRect& work_area, double scale)
{
    const double width = std::max(inner.width, minimum.width);
    const double height = std::max(inner.height, minimum.height);
    // std::lround rounds halves away from zero.
    const long physical_width = std::lround(width * scale);
    const long physical_height = std::lround(height * scale);
    // Integer division in C++ truncates toward zero, also for a negative difference.
    const long x = work_area.x + (work_area.width - physical_width) / 2;
    const long y = work_area.y + (work_area.height - physical_height) / 2;
    return LogicalPosition{static_cast<double>(x) / scale, static_cast<double>(y) / scale};
}

const Monitor* main_monitor(const std::vector<Monitor>& monitors)
{
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    if (primary != monitors.end())
        return &*primary;
    return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace vildra::app
