// What the store remembers of one window, and the map of those records by window label.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vildra::window_state {

// Sizes and positions in physical pixels; the position is the frame's top-left corner in screen
// coordinates with the origin at the top left of the main display.
struct SavedWindowRecord {
    std::uint32_t width = 0;   // inner (content) width
    std::uint32_t height = 0;  // inner (content) height
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // the x before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    friend bool operator==(const SavedWindowRecord&, const SavedWindowRecord&) = default;
};

// A record equal to this one carries nothing worth restoring and counts as none.
inline constexpr SavedWindowRecord kDefaultRecord{};

using WindowStateMap = std::map<std::string, SavedWindowRecord>;

}  // namespace vildra::window_state
