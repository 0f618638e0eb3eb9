// Centring arithmetic: physical pixels, rounding, truncating halves, negative offsets.
#include "platform/app/centering.hpp"

#include <gtest/gtest.h>

namespace vildra::app {
namespace {

struct CenterCase {
    const char* name;
    LogicalSize inner;
    LogicalSize minimum;
    PhysicalRect work_area;
    double scale;
    LogicalPosition expected;
};

const CenterCase kCases[] = {
    {"full hd", {1280, 840}, {900, 600}, {0, 0, 1920, 1080}, 1.0, {320, 120}},
    {"panel at the top", {1280, 840}, {900, 600}, {0, 27, 1920, 1053}, 1.0, {320, 133}},  // 27 + 213/2 = 133
    {"odd difference truncates", {1280, 840}, {900, 600}, {0, 0, 1921, 1081}, 1.0, {320, 120}},
    {"second display", {1280, 840}, {900, 600}, {1920, 0, 2560, 1440}, 1.0, {1920 + 640, 300}},
    {"scale two", {1280, 840}, {900, 600}, {0, 0, 3840, 2400}, 2.0, {320, 180}},
    {"smaller display: negative, truncated toward zero", {1280, 840}, {900, 600}, {0, 0, 800, 600}, 1.0, {-240, -120}},
    {"negative odd difference", {1280, 840}, {900, 600}, {0, 0, 801, 601}, 1.0, {-239, -119}},  // -479/2 = -239
    {"clamped to the minimum", {100, 100}, {900, 600}, {0, 0, 1920, 1080}, 1.0, {510, 240}},
    {"fractional scale rounds the size half away from zero",
     {1281, 841},
     {900, 600},
     {0, 0, 3000, 2000},
     1.5,
     {(3000 - 1922) / 2 / 1.5, (2000 - 1262) / 2 / 1.5}},
};

TEST(Centering, EachCase)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto position = centered_position(c.inner, c.minimum, c.work_area, c.scale);
        EXPECT_DOUBLE_EQ(position.x, c.expected.x);
        EXPECT_DOUBLE_EQ(position.y, c.expected.y);
    }
}

TEST(Centering, MainMonitorIsThePrimaryElseTheFirst)
{
    std::vector<Monitor> monitors(3);
    monitors[0].geometry.x = 0;
    monitors[1].geometry.x = 1;
    monitors[2].geometry.x = 2;
    EXPECT_EQ(main_monitor(monitors), &monitors[0]);
    monitors[2].primary = true;
    EXPECT_EQ(main_monitor(monitors), &monitors[2]);
    EXPECT_EQ(main_monitor({}), nullptr);
}

}  // namespace
}  // namespace vildra::app
