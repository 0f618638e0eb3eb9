// Sizes, positions and rectangles in logical and physical pixels.
#pragma once

#include <cstdint>

namespace vildra::app {

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// One connected display: its whole area and its usable area (without panels), in physical pixels.
struct Monitor {
    PhysicalRect geometry;
    PhysicalRect work_area;
    double scale_factor = 1.0;
    bool primary = false;
};

}  // namespace vildra::app
