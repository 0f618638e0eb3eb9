// Which window properties the store tracks: one bit per property.
#pragma once

#include <cstdint>

namespace vildra::window_state {

enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAll = 0x3f,
};

}  // namespace vildra::window_state
