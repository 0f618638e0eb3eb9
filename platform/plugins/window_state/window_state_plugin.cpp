// The window-state store: remembers each window's size, position and state between runs.
#include "platform/plugins/window_state/window_state_plugin.hpp"

#include "platform/app/application.hpp"
#include "platform/base/folders/folders.hpp"
#include "platform/base/folders/read_whole_file.hpp"
#include "platform/plugins/window_state/atomic_file.hpp"
#include "platform/plugins/window_state/placement.hpp"
#include "platform/plugins/window_state/window_state_json.hpp"

namespace vildra::window_state {

namespace {

// Reads every property the placement functions use from the window itself; each caller takes this
// before locking m_mutex, so the mutex is never held while the window is asked.
LiveWindowState live_state(const app::Window& window)
{
    return LiveWindowState{
        .inner_size = window.inner_size(),
        .outer_position = window.outer_position(),
        .maximized = window.is_maximized(),
        .minimized = window.is_minimized(),
        .fullscreen = window.is_fullscreen(),
        .decorated = window.is_decorated(),
        .visible = window.is_visible(),
    };
}

}  // namespace

app::Result<void> WindowStatePlugin::initialize(const app::AppHandle& app, const nlohmann::json*)
{
    // Without a configuration folder m_path stays empty: nothing is read, on_exit writes nothing,
    // and initialisation still succeeds.
    const auto folder = folders::config_folder(app.context().settings.identifier);
    if (!folder)
        return {};
    m_path = folders::join_path(*folder, m_options.filename);
    // A missing file leaves m_records empty, and a damaged one parses to an empty map, so both
    // start with no saved windows.
    if (auto text = folders::read_whole_file(*m_path)) {
        const std::lock_guard lock(m_mutex);
        m_records = parse_window_state(*text);
    }
    return {};
}

std::optional<SavedWindowRecord> WindowStatePlugin::record(const std::string& label) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_records.find(label);
    if (found == m_records.end())
        return std::nullopt;
    // A copy is returned, so the caller keeps using it after the lock is released.
    return found->second;
}

void WindowStatePlugin::on_window_event(const app::AppHandle& app, app::Window& window, app::WindowEvent event)
{
    using app::WindowEvent;
    switch (event) {
    case WindowEvent::Created:
        restore(app, window);
        return;
    // The window manager has placed the window. Removing its entry ends the restore lock for a
    // restored window; a second Placed finds no entry and changes nothing.
    case WindowEvent::Placed: {
        const auto live = live_state(window);
        const std::lock_guard lock(m_mutex);
        const auto unplaced = m_unplaced.find(window.label());
        if (unplaced == m_unplaced.end())
            return;
        const auto found = m_records.find(window.label());
        // A new window's record was taken at creation, before its place was known, so it is
        // retaken from where it actually landed.
        if (unplaced->second == Unplaced::New && found != m_records.end())
            record_live_window(found->second, live, m_options.flags);
        m_unplaced.erase(unplaced);
        return;
    }
    case WindowEvent::CloseRequested:
        record_window(window);
        return;
    case WindowEvent::StateChanged: {
        // Only the flags: size and position follow their own events, and must keep what they were
        // before the window was maximised or minimised.
        const auto live = live_state(window);
        const std::lock_guard lock(m_mutex);
        const auto found = m_records.find(window.label());
        if (found == m_records.end())
            return;
        record_live_flags(found->second, live, m_options.flags);
        return;
    }
    case WindowEvent::Moved:
    case WindowEvent::Resized: {
        const auto live = live_state(window);
        const std::lock_guard lock(m_mutex);
        const auto found = m_records.find(window.label());
        if (found == m_records.end())
            return;
        const auto unplaced = m_unplaced.find(window.label());
        // True only between a restore's Created and its Placed. While it holds, track_moved and
        // track_resized skip, so the moves the restore makes are not recorded as the user's.
        const bool restoring = unplaced != m_unplaced.end() && unplaced->second == Unplaced::Restored;
        // Each kind of change is followed only when its flag is set in the options.
        if (event == WindowEvent::Moved && (m_options.flags & kPosition))
            track_moved(found->second, live.outer_position, live, restoring);
        if (event == WindowEvent::Resized && (m_options.flags & kSize))
            track_resized(found->second, live.inner_size, live, restoring);
        return;
    }
    case WindowEvent::Destroyed: {
        const std::lock_guard lock(m_mutex);
        // The window's record stays in m_records and is still written at exit; only its pending
        // placement is forgotten.
        m_unplaced.erase(window.label());
        return;
    }
    }
}

void WindowStatePlugin::restore(const app::AppHandle& app, app::Window& window)
{
    const std::string& label = window.label();
    // record() locks m_mutex itself, and std::mutex is not recursive, so it is called before the
    // block below takes the lock.
    const auto saved = record(label);
    const auto monitors = app.backend().monitors();
    const auto plan = plan_restore(saved, monitors, m_options.flags);
    {
        // The toolkit answers the calls below later, with the window manager's events; the restore
        // lock holds until the window reports that it has been placed.
        const std::lock_guard lock(m_mutex);
        // A saved plan makes the window Restored and holds the restore lock; no plan makes it New,
        // to be recorded again once placed.
        m_unplaced[label] = plan ? Unplaced::Restored : Unplaced::New;
    }
    if (!plan) {
        // Shown first, so that the record says what the user sees: a window about to appear.
        window.show_and_focus();
        // Taken after showing and stored under the lock, replacing any record equal to the
        // default.
        const auto fresh = record_from_new_window(live_state(window));
        const std::lock_guard lock(m_mutex);
        m_records[label] = fresh;
        return;
    }
    // The calls follow the order RestorePlan lays down, each only when the plan has a value for
    // it.
    if (plan->decorated)
        window.set_decorated(*plan->decorated);
    if (plan->position)
        window.set_outer_position(*plan->position);
    if (plan->size)
        window.set_inner_size(*plan->size);
    if (plan->maximize)
        window.set_maximized(true);
    if (plan->fullscreen)
        window.set_fullscreen(*plan->fullscreen);
    if (plan->show)
        window.show_and_focus();
}

void WindowStatePlugin::record_window(app::Window& window)
{
    const auto live = live_state(window);
    const std::lock_guard lock(m_mutex);
    // operator[] creates a default record for a label not seen before, which record_live_window
    // then fills.
    auto& record = m_records[window.label()];
    record_live_window(record, live, m_options.flags);
}

void WindowStatePlugin::on_exit(const app::AppHandle& app)
{
    // Without a path there is nowhere to write.
    if (!m_path)
        return;
    // Windows are asked on the main thread only; the application may end from another one.
    app.run_on_main_thread([this, &app] {
        // Only windows that already have a record are refreshed, since record_window would add a
        // record for any other label; null entries are skipped.
        for (app::Window* window : app.backend().windows()) {
            if (window && record(window->label()))
                record_window(*window);
        }
    });
    std::string text;
    {
        const std::lock_guard lock(m_mutex);
        // The text is built under the lock and written after it is released, so writing the file
        // never holds the mutex.
        text = serialize_window_state(m_records);
    }
    // Nothing to tell anyone: the next launch simply opens at the default place.
    (void)replace_file_atomically(*m_path, text);
}

}  // namespace vildra::window_state
