// The store's decisions as pure functions: what a saved record puts back on a new window, and how a
// live window's events change its record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/app/geometry.hpp"
#include "platform/plugins/window_state/saved_window_record.hpp"
#include "platform/plugins/window_state/state_flags.hpp"

namespace vildra::window_state {

// What is asked of a live window, in physical pixels.
struct LiveWindowState {
    app::PhysicalSize inner_size;
    app::PhysicalPosition outer_position;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = true;
};

// What to apply to a newly created window, in this order: decorations, position, size, maximise,
// full screen, then show and focus. An empty optional means "leave as created".
struct RestorePlan {
    std::optional<bool> decorated;
    std::optional<app::PhysicalPosition> position;
    std::optional<app::PhysicalSize> size;
    bool maximize = false;
    std::optional<bool> fullscreen;
    bool show = true;
};

// Whether one corner of the record's rectangle (x, y, width, height) lies on one of `monitors`, each
// taken by its full geometry, not its work area: the left or right edge within [left, left + width)
// and the top or bottom edge within [top, top + height).
bool touches_a_monitor(const SavedWindowRecord& record, std::span<const app::Monitor> monitors);

// The plan for a saved record, or none when there is no record or it equals the default record (the
// window is then recorded as created and shown). The position is (prev_x, prev_y) for a maximised
// record, (x, y) otherwise, and only when the rectangle touches a monitor. A zero width or height is
// not applied: a window cannot be made that small, and the toolkit refuses it.
std::optional<RestorePlan> plan_restore(const std::optional<SavedWindowRecord>& saved,
                                        std::span<const app::Monitor> monitors, std::uint32_t flags = kAll);

// The record of a window seen for the first time: everything from the live window, prev 0.
SavedWindowRecord record_from_new_window(const LiveWindowState& live);

// Records a live window (on close and before the file is written): the flags always; size and
// position only while it is neither maximised, minimised nor in full screen, so that both keep what
// the window had before; a size only when both sides are above 0; prev_x and prev_y untouched.
void record_live_window(SavedWindowRecord& record, const LiveWindowState& live, std::uint32_t flags = kAll);

// Only the part of record_live_window that is no size or position: maximised, full screen,
// decorated, visible.
void record_live_flags(SavedWindowRecord& record, const LiveWindowState& live, std::uint32_t flags = kAll);

// The window moved to `position`: the old position becomes prev. Skipped while a saved state is
// being applied, while the window is minimised or in full screen, and when `position` is the one
// recorded already.
void track_moved(SavedWindowRecord& record, app::PhysicalPosition position, const LiveWindowState& live,
                 bool restoring);

// The window's inner size became `size`. Skipped while a saved state is being applied, while the
// window is minimised or in full screen, or while it is maximised (a window without a title bar counts as not
// maximised here).
void track_resized(SavedWindowRecord& record, app::PhysicalSize size, const LiveWindowState& live, bool restoring);

}  // namespace vildra::window_state
