// The window-state store: remembers each window's size, position and state between runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <map>
#include <string>

#include "platform/app/plugin.hpp"
#include "platform/plugins/window_state/saved_window_record.hpp"
#include "platform/plugins/window_state/state_flags.hpp"

namespace vildra::window_state {

struct WindowStateOptions {
    std::uint32_t flags = kAll;
    std::string filename = ".window-state.json";
};

// Reads the file of the application's configuration folder once when initialised, puts a window's
// saved placement back when it is created, follows its moves, resizes and state changes, and writes
// the file by atomic replacement when the application ends. Every failure is silent: the worst case
// is a window that opens at its default place.
class WindowStatePlugin final : public app::Plugin {
public:
    explicit WindowStatePlugin(WindowStateOptions options = {}) : m_options(std::move(options)) { }
    std::string_view name() const override { return "window-state"; }
    const WindowStateOptions& options() const { return m_options; }

    [[nodiscard]] app::Result<void> initialize(const app::AppHandle& app, const nlohmann::json* options) override;
    void on_window_event(const app::AppHandle& app, app::Window& window, app::WindowEvent event) override;
    void on_exit(const app::AppHandle& app) override;

    // The file read at start and written at exit; none without a configuration folder.
    const std::optional<std::string>& file_path() const { return m_path; }
    // The record kept for `label`, if any.
    std::optional<SavedWindowRecord> record(const std::string& label) const;

private:
    void restore(const app::AppHandle& app, app::Window& window);
    void record_window(app::Window& window);

    WindowStateOptions m_options;
    std::optional<std::string> m_path;
    mutable std::mutex m_mutex;  // guards m_records and m_unplaced; never held while the window is called
    WindowStateMap m_records;
    // Windows the window manager has not placed yet, by label. A restored one holds the restore lock
    // until then: its moves and resizes are the restore's, not the user's. A new one's record is
    // taken again from where it was placed.
    enum class Unplaced { Restored, New };
    std::map<std::string, Unplaced> m_unplaced;
};

}  // namespace vildra::window_state
