// The store's decisions as pure functions: what a saved record puts back on a new window, and how a
// live window's events change its record.
#include "platform/plugins/window_state/placement.hpp"

namespace vildra::window_state {

namespace {

// 64-bit sums: x + width can exceed 32 bits either way.
bool within(std::int64_t value, std::int64_t start, std::int64_t length)
{
    // A half-open range: with start 0 and length 1920, 1919 is inside and 1920 is not.
    return value >= start && value < start + length;
}

}  // namespace

bool touches_a_monitor(const SavedWindowRecord& record, std::span<const app::Monitor> monitors)
{
    // right and bottom are one past the last pixel; x 100 and width 800 give right 900.
    const std::int64_t left = record.x;
    const std::int64_t right = left + record.width;
    const std::int64_t top = record.y;
    const std::int64_t bottom = top + record.height;
    for (const auto& monitor : monitors) {
        const auto& g = monitor.geometry;
        const bool horizontal = within(left, g.x, g.width) || within(right, g.x, g.width);
        const bool vertical = within(top, g.y, g.height) || within(bottom, g.y, g.height);
        // A monitor counts only when a horizontal edge and a vertical edge each fall inside it;
        // for example x 100 and y 50 on a monitor at 0,0 sized 1920x1080 both lie inside.
        if (horizontal && vertical)
            return true;
    }
    return false;
}

std::optional<RestorePlan> plan_restore(const std::optional<SavedWindowRecord>& saved,
                                        std::span<const app::Monitor> monitors, std::uint32_t flags)
{
    // No record, or one still equal to the default, means nothing to put back.
    if (!saved || *saved == kDefaultRecord)
        return std::nullopt;
    const SavedWindowRecord& r = *saved;
    RestorePlan plan;
    if (flags & kDecorations)
        plan.decorated = r.decorated;
    if ((flags & kPosition) && touches_a_monitor(r, monitors)) {
        // A maximised record restores its prev position, the place it had before the last recorded
        // move.
        plan.position = r.maximized ? app::PhysicalPosition{r.prev_x, r.prev_y} : app::PhysicalPosition{r.x, r.y};
    }
    // A zero or negative size in the record leaves the size unset.
    if ((flags & kSize) && r.width > 0 && r.height > 0)
        plan.size = app::PhysicalSize{r.width, r.height};
    plan.maximize = (flags & kMaximized) && r.maximized;
    if (flags & kFullscreen)
        plan.fullscreen = r.fullscreen;
    // Without the visibility flag the window is always shown.
    plan.show = (flags & kVisible) ? r.visible : true;
    return plan;
}

SavedWindowRecord record_from_new_window(const LiveWindowState& live)
{
    // prev_x and prev_y start at 0 until track_moved first records a move.
    return SavedWindowRecord{
        .width = live.inner_size.width,
        .height = live.inner_size.height,
        .x = live.outer_position.x,
        .y = live.outer_position.y,
        .prev_x = 0,
        .prev_y = 0,
        .maximized = live.maximized,
        .visible = live.visible,
        .decorated = live.decorated,
        .fullscreen = live.fullscreen,
    };
}

void record_live_flags(SavedWindowRecord& record, const LiveWindowState& live, std::uint32_t flags)
{
    if (flags & kMaximized)
        record.maximized = live.maximized;
    if (flags & kFullscreen)
        record.fullscreen = live.fullscreen;
    if (flags & kDecorations)
        record.decorated = live.decorated;
    if (flags & kVisible)
        record.visible = live.visible;
}

// The flags are copied even when the geometry below is skipped.
void record_live_window(SavedWindowRecord& record, const LiveWindowState& live, std::uint32_t flags)
{
    record_live_flags(record, live, flags);
    // Full screen, like maximised, is the window manager's geometry: the record keeps the window's own.
    if (live.maximized || live.minimized || live.fullscreen)
        return;
    // A non-positive size keeps the recorded one, matching plan_restore's check.
    if ((flags & kSize) && live.inner_size.width > 0 && live.inner_size.height > 0) {
        record.width = live.inner_size.width;
        record.height = live.inner_size.height;
    }
    if (flags & kPosition) {
        record.x = live.outer_position.x;
        record.y = live.outer_position.y;
    }
}

// Each accepted move shifts the current position into prev_x and prev_y, which plan_restore uses
// for a maximised window.
void track_moved(SavedWindowRecord& record, app::PhysicalPosition position, const LiveWindowState& live, bool restoring)
{
    // A move to where the record already is changes nothing: the window's first report of its
    // place, or the return from full screen.
    if (restoring || live.minimized || live.fullscreen || (position.x == record.x && position.y == record.y))
        return;
    record.prev_x = record.x;
    record.prev_y = record.y;
    record.x = position.x;
    record.y = position.y;
}

void track_resized(SavedWindowRecord& record, app::PhysicalSize size, const LiveWindowState& live, bool restoring)
{
    // A maximised window is still recorded when it has no decorations; every other listed case
    // leaves the size alone.
    if (restoring || live.minimized || live.fullscreen || (live.maximized && live.decorated))
        return;
    record.width = size.width;
    record.height = size.height;
}

}  // namespace vildra::window_state
