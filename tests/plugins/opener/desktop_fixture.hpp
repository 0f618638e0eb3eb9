// A desktop of the test's own: XDG folders whose default handler and named application record what they
// are asked to open, and a private session bus on which a recording file manager can be started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace vildra::opener::testing {

// A program started by the test, stopped (SIGTERM, then SIGKILL) and reaped when the object goes.
class ChildProcess {
public:
    // Starts argv[0] (searched on PATH) with its standard output on a pipe the test reads and its
    // standard error appended to `error_log`.
    static ChildProcess start(const std::vector<std::string>& argv, const std::filesystem::path& error_log);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // The next line of its output without the line break, or nothing when it ends or stays silent.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

private:
    ChildProcess(pid_t pid, int output) : m_pid(pid), m_output(output) { }
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_buffer;
};

// What one ShowItems, ShowFolders or ShowItemProperties call carried.
struct FileManagerCall {
    std::string method;
    std::vector<std::string> uris;
    std::string startup_id;
};

// The process-wide desktop, made before anything asks GIO for its folders (GLib reads them once).
// DBUS_SESSION_BUS_ADDRESS names its private bus, which lives as long as the process.
class TestDesktop {
public:
    static TestDesktop& get();

    const std::filesystem::path& root() const { return m_root; }
    const std::string& bus_address() const { return m_bus_address; }
    // The id under which the named application is installed, and the name it shows.
    static constexpr const char* kViewerId = "vildra-test-viewer";
    static constexpr const char* kViewerName = "Vildra Test Viewer";

    // Forgets what the recorders have seen so far.
    void clear_records() const;
    // The addresses the default handler / the named application were given, oldest first.
    std::vector<std::string> default_handler_records() const;
    std::vector<std::string> viewer_records() const;
    // Waits for the default handler to have been given `count` addresses; the main context is run
    // meanwhile, since the opener's bus replies are handled there.
    std::vector<std::string> wait_for_default_handler(std::size_t count) const;
    std::vector<std::string> wait_for_viewer(std::size_t count) const;

    // Starts the recording file manager on the private bus; it stops when the returned process goes.
    ChildProcess start_file_manager() const;
    std::vector<FileManagerCall> file_manager_calls() const;
    std::vector<FileManagerCall> wait_for_file_manager(std::size_t count) const;

    void tear_down();

private:
    TestDesktop();
    std::optional<vildra::testing::TempFolder> m_folder{std::in_place, "opener-desktop"};
    std::filesystem::path m_root;
    std::filesystem::path m_handler_log;
    std::filesystem::path m_viewer_log;
    std::filesystem::path m_calls_log;
    std::optional<ChildProcess> m_bus;
    std::string m_bus_address;
};

// Runs GLib's default main context until `done` holds, for at most `timeout`; whether it came to hold.
bool run_main_context_until(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs GLib's default main context for `duration`, so that anything already under way can finish.
void run_main_context_for(std::chrono::milliseconds duration);

}  // namespace vildra::opener::testing
