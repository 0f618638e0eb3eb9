// The store's decisions: what a saved record applies to a new window, and how events change a record.
#include "platform/plugins/window_state/placement.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vildra::window_state {
namespace {

using app::Monitor;
using app::PhysicalPosition;
using app::PhysicalRect;
using app::PhysicalSize;

// A 1920 x 1080 main display with a panel at the top, and a 2560 x 1440 one to its right.
const std::vector<Monitor> kTwoMonitors = {
    Monitor{.geometry = {0, 0, 1920, 1080}, .work_area = {0, 40, 1920, 1040}, .scale_factor = 1, .primary = true},
    Monitor{.geometry = {1920, 0, 2560, 1440}, .work_area = {1920, 0, 2560, 1400}, .scale_factor = 1, .primary = false},
};

// Only size and position are set; the other fields get what aggregate initialisation gives them.
SavedWindowRecord at(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height)
{
    return SavedWindowRecord{.width = width, .height = height, .x = x, .y = y};
}

struct CornerCase {
    std::string_view name;
    SavedWindowRecord record;
    bool touches;
};

// A rectangle counts when one of its corners lies in a monitor's full geometry: (x, y), (x +
// width, y), (x, y + height) or (x + width, y + height), start inclusive and end exclusive. For
// at(-700, -500, 800, 600) the corners reach x = 100 and y = 100, and (100, 100) is on the main
// display. at(-801, 100, 800, 600) reaches only x = -1 and misses.
TEST(TouchesAMonitor, TestsTheFourCornersAgainstFullGeometry)
{
    const CornerCase cases[] = {
        {"inside the main display", at(100, 100, 800, 600), true},
        {"top-left corner at the origin", at(0, 0, 800, 600), true},
        {"only the bottom-right corner on the display", at(-700, -500, 800, 600), true},
        {"only the top-right corner on the display", at(-700, 1000, 800, 600), true},
        {"in the panel area, outside the work area", at(100, 0, 800, 30), true},
        {"left edge one past the main display, on the second", at(1920, 100, 800, 600), true},
        {"on the second display below the main one's height", at(2000, 1200, 400, 200), true},
        {"entirely left of every display", at(-900, 100, 800, 600), false},
        {"right edge exactly on the left edge counts (start inclusive)", at(-800, 100, 800, 600), true},
        {"bottom edge exactly on the top edge counts", at(100, -600, 800, 600), true},
        {"right edge one short of the left edge", at(-801, 100, 800, 600), false},
        {"top edge exactly at the second display's bottom is off (end exclusive)", at(2000, 1440, 400, 200), false},
        {"left of and below the displays", at(-900, 1500, 800, 600), false},
        {"below the main display, left of the second", at(100, 1100, 800, 600), false},
        {"left edge exactly at the second display's right end is off", at(4480, 0, 800, 600), false},
        {"spanning a display with no corner on it", at(-100, -100, 5000, 3000), false},
        {"a zero-sized rectangle on the display", at(10, 10, 0, 0), true},
        {"far off with sums beyond 32 bits", at(2147483647, 2147483647, 4294967295u, 4294967295u), false},
    };
    // The spanning case shows that corners alone decide: a 5000 x 3000 rectangle covering both
    // displays has no corner on either. The last case needs the sums computed without 32-bit wrap.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(touches_a_monitor(c.record, kTwoMonitors), c.touches);
    }
}

// With an empty monitor list, nothing touches.
TEST(TouchesAMonitor, NoMonitorsMeansNoPosition) { EXPECT_FALSE(touches_a_monitor(at(0, 0, 800, 600), {})); }

TEST(PlanRestore, NoRecordOrTheDefaultRecordIsNone)
{
    // A record equal to kDefaultRecord counts as no record.
    EXPECT_EQ(plan_restore(std::nullopt, kTwoMonitors), std::nullopt);
    EXPECT_EQ(plan_restore(kDefaultRecord, kTwoMonitors), std::nullopt);
}

TEST(PlanRestore, ARecordDifferingFromTheDefaultInOneFieldCounts)
{
    SavedWindowRecord hidden = kDefaultRecord;
    hidden.visible = false;
    // The default's zero size is left out, yet its position (0, 0) is applied, because a
    // zero-sized rectangle at the origin has a corner on the main display.
    const auto plan = plan_restore(hidden, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->show);
    EXPECT_EQ(plan->size, std::nullopt);  // zero sizes are not applied
    EXPECT_EQ(plan->position, (PhysicalPosition{0, 0}));
}

TEST(PlanRestore, AppliesEverythingOfAnOnScreenRecord)
{
    // Fields in order: width, height, x, y, prev_x, prev_y, then the maximised, visible, decorated
    // and full-screen flags, as record_from_new_window below shows. Here (100, 50) is on the main
    // display, so position and size are both applied; the size is not clamped, though it is larger
    // than that display.
    const SavedWindowRecord record{2560, 1680, 100, 50, 7, 8, false, true, true, false};
    const auto plan = plan_restore(record, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->decorated, true);
    EXPECT_EQ(plan->position, (PhysicalPosition{100, 50}));
    EXPECT_EQ(plan->size, (PhysicalSize{2560, 1680}));
    EXPECT_FALSE(plan->maximize);
    EXPECT_EQ(plan->fullscreen, false);
    EXPECT_TRUE(plan->show);
}

TEST(PlanRestore, AMaximisedRecordGoesToItsPreviousPosition)
{
    // A maximised record is placed at its previous position (300, 200), not at (x, y).
    const SavedWindowRecord record{1280, 840, 0, 0, 300, 200, true, true, true, false};
    const auto plan = plan_restore(record, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->position, (PhysicalPosition{300, 200}));
    EXPECT_EQ(plan->size, (PhysicalSize{1280, 840}));
    EXPECT_TRUE(plan->maximize);
}

TEST(PlanRestore, TheCornerTestUsesXAndYEvenForAMaximisedRecord)
{
    // (x, y) lies off every display, (prev_x, prev_y) on one: the rectangle tested is (x, y) and
    // size, so nothing is moved.
    const SavedWindowRecord record{800, 600, -5000, -5000, 100, 100, true, true, true, false};
    const auto plan = plan_restore(record, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->position, std::nullopt);
    EXPECT_TRUE(plan->maximize);
}

TEST(PlanRestore, AnOffScreenRecordKeepsThePositionButGetsItsSize)
{
    // x = 9000 lies past the second display's right end at 4480, so no corner touches: the
    // position is dropped and the size kept.
    const SavedWindowRecord record{1280, 840, 9000, 9000, 0, 0, false, true, true, false};
    const auto plan = plan_restore(record, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->position, std::nullopt);
    EXPECT_EQ(plan->size, (PhysicalSize{1280, 840}));
}

TEST(PlanRestore, UndecoratedFullScreenAndHiddenAreCarried)
{
    const SavedWindowRecord record{1280, 840, 10, 10, 0, 0, false, false, false, true};
    const auto plan = plan_restore(record, kTwoMonitors);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->decorated, false);
    EXPECT_EQ(plan->fullscreen, true);
    EXPECT_FALSE(plan->show);
}

TEST(PlanRestore, FlagsLimitWhatIsApplied)
{
    const SavedWindowRecord record{1280, 840, 10, 10, 0, 0, true, false, false, true};
    // Only size and position are applied. Decorated and full screen stay unset, and maximize is
    // false and show true though the record says otherwise. The position still comes from prev,
    // (0, 0), because the record is maximised.
    const auto plan = plan_restore(record, kTwoMonitors, kSize | kPosition);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->decorated, std::nullopt);
    EXPECT_EQ(plan->position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(plan->size, (PhysicalSize{1280, 840}));
    EXPECT_FALSE(plan->maximize);
    EXPECT_EQ(plan->fullscreen, std::nullopt);
    EXPECT_TRUE(plan->show);
}

// A normal, decorated, visible window used as the base live state.
const LiveWindowState kLive{.inner_size = {1280, 840},
                            .outer_position = {320, 120},
                            .maximized = false,
                            .minimized = false,
                            .fullscreen = false,
                            .decorated = true,
                            .visible = true};

TEST(RecordFromNewWindow, TakesEverythingWithPreviousZero)
{
    LiveWindowState live = kLive;
    live.maximized = true;
    live.decorated = false;
    // A new window's record takes the live inner size, outer position and flags, with prev_x and
    // prev_y zero.
    EXPECT_EQ(record_from_new_window(live), (SavedWindowRecord{1280, 840, 320, 120, 0, 0, true, true, false, false}));
}

struct RecordCase {
    std::string_view name;
    LiveWindowState live;
    SavedWindowRecord expected;
};

TEST(RecordLiveWindow, KeepsSizeAndPositionWhileMaximisedMinimisedOrInFullScreen)
{
    const SavedWindowRecord before{800, 600, 10, 20, 1, 2, false, true, true, false};
    // Copies kLive and applies one change to it.
    auto with = [](auto change) {
        LiveWindowState live = kLive;
        change(live);
        return live;
    };
    // Size and position are taken only for a normal window; while it is maximised, minimised or
    // full screen, only the flags change. A zero width or height leaves the size alone, but the
    // position is still taken. prev stays at (1, 2) in every case.
    const RecordCase cases[] = {
        {"normal: size and position taken, prev kept", kLive, {1280, 840, 320, 120, 1, 2, false, true, true, false}},
        {"maximised: only the flags",
         with([](auto& l) { l.maximized = true; }),
         {800, 600, 10, 20, 1, 2, true, true, true, false}},
        {"minimised: only the flags",
         with([](auto& l) { l.minimized = true; }),
         {800, 600, 10, 20, 1, 2, false, true, true, false}},
        {"full screen, undecorated, hidden: only the flags",
         with([](auto& l) {
             l.fullscreen = true;
             l.decorated = false;
             l.visible = false;
         }),
         {800, 600, 10, 20, 1, 2, false, false, false, true}},
        {"undecorated, hidden: size and position taken",
         with([](auto& l) {
             l.decorated = false;
             l.visible = false;
         }),
         {1280, 840, 320, 120, 1, 2, false, false, false, false}},
        {"zero width: size kept, position taken",
         with([](auto& l) {
             l.inner_size = {0, 840};
         }),
         {800, 600, 320, 120, 1, 2, false, true, true, false}},
        {"zero height: size kept",
         with([](auto& l) {
             l.inner_size = {1280, 0};
         }),
         {800, 600, 320, 120, 1, 2, false, true, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same before record.
        SavedWindowRecord record = before;
        record_live_window(record, c.live);
        EXPECT_EQ(record, c.expected);
    }
}

TEST(RecordLiveWindow, FlagsOnlyLeavesGeometry)
{
    SavedWindowRecord record{800, 600, 10, 20, 1, 2, false, true, true, false};
    LiveWindowState live = kLive;
    live.maximized = true;
    live.fullscreen = true;
    record_live_flags(record, live);
    // Only the flags change; size, position and prev stay.
    EXPECT_EQ(record, (SavedWindowRecord{800, 600, 10, 20, 1, 2, true, true, true, true}));
}

TEST(TrackMoved, OldPositionBecomesPrevious)
{
    SavedWindowRecord record{800, 600, 10, 20, 0, 0, false, true, true, false};
    // The move to (30, 40) pushes (10, 20) into prev; the next move to (0, 0) pushes (30, 40)
    // there.
    track_moved(record, {30, 40}, kLive, false);
    EXPECT_EQ(record, (SavedWindowRecord{800, 600, 30, 40, 10, 20, false, true, true, false}));
    track_moved(record, {0, 0}, kLive, false);
    EXPECT_EQ(record, (SavedWindowRecord{800, 600, 0, 0, 30, 40, false, true, true, false}));
}

TEST(TrackMoved, SkippedWhileRestoringMinimisedOrInFullScreen)
{
    const SavedWindowRecord before{800, 600, 10, 20, 1, 2, false, true, true, false};
    SavedWindowRecord record = before;
    // restoring set to true skips the move, and so do the minimised and full-screen states; the
    // record is unchanged after all three.
    track_moved(record, {30, 40}, kLive, true);
    EXPECT_EQ(record, before);
    LiveWindowState minimised = kLive;
    minimised.minimized = true;
    track_moved(record, {-32000, -32000}, minimised, false);
    EXPECT_EQ(record, before);
    LiveWindowState full_screen = kLive;
    full_screen.fullscreen = true;
    track_moved(record, {0, 0}, full_screen, false);
    EXPECT_EQ(record, before);
}

TEST(TrackMoved, AMoveToTheRecordedPositionKeepsThePrevious)
{
    // The window's first report of where it is, or its return from full screen, is no move: the
    // place before the last real move must survive it.
    const SavedWindowRecord before{800, 600, 0, 60, 200, 150, true, true, true, false};
    SavedWindowRecord record = before;
    LiveWindowState maximised = kLive;
    maximised.maximized = true;
    // A report of (0, 60), equal to the recorded (x, y), changes nothing, so prev (200, 150)
    // survives.
    track_moved(record, {0, 60}, maximised, false);
    EXPECT_EQ(record, before);
}

TEST(TrackMoved, RecordedWhileMaximised)
{
    SavedWindowRecord record{800, 600, 300, 200, 0, 0, false, true, true, false};
    LiveWindowState maximised = kLive;
    maximised.maximized = true;
    // A maximised window's move is still tracked: (300, 200) becomes prev, and the record's
    // maximised flag stays false because track_moved leaves the flags as they were.
    track_moved(record, {0, 0}, maximised, false);
    EXPECT_EQ(record, (SavedWindowRecord{800, 600, 0, 0, 300, 200, false, true, true, false}));
}

TEST(TrackResized, TakesTheNewSizeUnlessSkipped)
{
    const SavedWindowRecord before{800, 600, 10, 20, 1, 2, false, true, true, false};
    // Each call starts from before and returns only the resulting size.
    auto resized = [&](LiveWindowState live, bool restoring) {
        SavedWindowRecord record = before;
        track_resized(record, {1000, 700}, live, restoring);
        return PhysicalSize{record.width, record.height};
    };
    LiveWindowState minimised = kLive;
    minimised.minimized = true;
    LiveWindowState maximised = kLive;
    maximised.maximized = true;
    LiveWindowState maximised_undecorated = maximised;
    maximised_undecorated.decorated = false;
    LiveWindowState full_screen = kLive;
    full_screen.fullscreen = true;

    EXPECT_EQ(resized(kLive, false), (PhysicalSize{1000, 700}));
    // Restoring, minimised, maximised and full screen all keep 800 x 600.
    EXPECT_EQ(resized(kLive, true), (PhysicalSize{800, 600}));
    EXPECT_EQ(resized(minimised, false), (PhysicalSize{800, 600}));
    EXPECT_EQ(resized(maximised, false), (PhysicalSize{800, 600}));
    // A maximised window without decorations still has its size taken, unlike a decorated one.
    EXPECT_EQ(resized(maximised_undecorated, false), (PhysicalSize{1000, 700}));
    EXPECT_EQ(resized(full_screen, false), (PhysicalSize{800, 600}));
}

}  // namespace
}  // namespace vildra::window_state
