// The test desktop: recorder scripts and desktop entries in temporary XDG folders, a private dbus-daemon
// on a path socket, and the recording file manager from the end-to-end harness.
#include "tests/plugins/opener/desktop_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

// Passed to posix_spawnp, so each child inherits the variables set with setenv at that moment,
// including the XDG folders and bus address set in the constructor.
extern char** environ;

namespace vildra::opener::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates any missing parent folders and replaces what the file held before.
void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A shell script that appends each address it is given to `log`, NUL-terminated.
void write_recorder(const fs::path& script, const fs::path& log)
{
    // Each address ends with a NUL rather than a newline, so an address that contains a line break
    // still comes back as one record.
    write_text(script, "#!/bin/sh\nfor uri in \"$@\"; do printf '%s\\0' \"$uri\" >> '" + log.string() + "'; done\n");
    // Sets the mode to read, write and execute for the owner, so the desktop entry can run the
    // script.
    fs::permissions(script, fs::perms::owner_all);
    // Creates the log empty, so reading it before the first launch gives no records instead of
    // failing.
    write_text(log, "");
}

// Records still being written have no terminator yet and are left for the next read.
std::vector<std::string> records_of(const fs::path& log)
{
    const std::string text = read_text(log);
    std::vector<std::string> records;
    std::size_t start = 0;
    // For the text "a\0b\0c" the loop yields "a" and "b"; "c" has no terminator yet and is left
    // for a later read.
    for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        records.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

std::vector<std::string> wait_for_records(const fs::path& log, std::size_t count)
{
    // The timeout result is ignored; the caller gets whatever has been recorded by then and
    // compares that.
    run_main_context_until([&] { return records_of(log).size() >= count; });
    return records_of(log);
}

}  // namespace

// ---- ChildProcess

ChildProcess ChildProcess::start(const std::vector<std::string>& argv, const fs::path& error_log)
{
    int pipe_ends[2];
    // Both ends are close-on-exec, so the read end never leaks into the child; the dup2 onto
    // standard output makes a copy that stays open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    // Standard error is opened inside the child, in append mode, so several children can share one
    // log.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end is closed after the spawn, so once the child exits, reads on the pipe
    // see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return ChildProcess(pid, pipe_ends[0]);
}

// The moved-from object keeps -1 in both fields, so its destructor neither closes nor kills
// anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_output(std::exchange(other.m_output, -1)),
      m_buffer(std::move(other.m_buffer))
{
}

// The pipe is closed first. The child then gets SIGTERM and is polled every 10 ms for up to 200
// rounds, about two seconds, before SIGKILL and a blocking wait reap it.
ChildProcess::~ChildProcess()
{
    if (m_output >= 0)
        ::close(m_output);
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A line already in the buffer is returned without polling, so several lines that arrived
        // in one read are handed out one call at a time.
        if (const auto newline = m_buffer.find('\n'); newline != std::string::npos) {
            std::string line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return std::nullopt;
        pollfd waiting{m_output, POLLIN, 0};
        // A poll timeout or error just loops again; the deadline check above then ends the wait.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        // A read of zero means the child closed its output; an unfinished line stays in the
        // buffer.
        if (got <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

// ---- TestDesktop

TestDesktop& TestDesktop::get()
{
    // Built on the first call and only once; later calls return the same desktop.
    static TestDesktop desktop;
    return desktop;
}

TestDesktop::TestDesktop()
{
    // The temporary folder is made by its member initializer before this body runs. It is resolved
    // to its canonical form so that every path built under the root is already canonical.
    m_root = fs::canonical(m_folder->path());
    const fs::path data = m_root / "data";
    const fs::path config = m_root / "config";
    m_handler_log = m_root / "default-handler.log";
    m_viewer_log = m_root / "viewer.log";
    m_calls_log = m_root / "file-manager-calls.jsonl";

    write_recorder(m_root / "default-handler.sh", m_handler_log);
    write_recorder(m_root / "viewer.sh", m_viewer_log);
    // ftp: and folders have a handler too, so that an address the opener refuses would be seen if it
    // were handed on all the same.
    const std::vector<std::string> types = {"x-scheme-handler/http",   "x-scheme-handler/https",
                                            "x-scheme-handler/mailto", "x-scheme-handler/tel",
                                            "x-scheme-handler/ftp",    "inode/directory"};
    // For each type, "x-scheme-handler/http" for example, this adds "x-scheme-handler/http;" to
    // MimeType and the line "x-scheme-handler/http=vildra-test-handler.desktop" to the defaults.
    std::string mime_list;
    std::string defaults = "[Default Applications]\n";
    for (const auto& type : types) {
        mime_list += type + ";";
        defaults += type + "=vildra-test-handler.desktop\n";
    }
    write_text(data / "applications" / "vildra-test-handler.desktop",
               "[Desktop Entry]\nType=Application\nName=Vildra Test Handler\nExec=" +
                   (m_root / "default-handler.sh").string() + " %u\nNoDisplay=true\nMimeType=" + mime_list + "\n");
    // The viewer declares no MimeType, so it is reached only when asked for by id or name, never
    // as a default.
    write_text(data / "applications" / (std::string(kViewerId) + ".desktop"),
               "[Desktop Entry]\nType=Application\nName=" + std::string(kViewerName) +
                   "\nExec=" + (m_root / "viewer.sh").string() + " %u\nNoDisplay=true\n");
    // mimeapps.list in the config home makes the handler entry the default for every listed type.
    write_text(config / "mimeapps.list", defaults);

    const fs::path bus_config = m_root / "bus.conf";
    // A session bus listening on a socket file under the root, with EXTERNAL authentication and a
    // policy that allows any owner, destination and eavesdropping.
    write_text(bus_config,
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                   (m_root / "bus").string() +
                   "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");

    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (m_root / "no-system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (m_root / "no-system-config").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // No service folders: a call to a name nobody owns is answered at once, never activates a program.
    m_bus.emplace(
        ChildProcess::start({"dbus-daemon", "--config-file=" + bus_config.string(), "--nofork", "--print-address=1"},
                            m_root / "dbus-daemon.log"));
    // --print-address=1 writes the address to the daemon's standard output, which is the pipe. An
    // empty fallback on timeout falls through to the throw below.
    m_bus_address = m_bus->read_line(10s).value_or("");
    if (!m_bus_address.starts_with("unix:path="))
        throw std::runtime_error("dbus-daemon gave no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus_address.c_str(), 1);
}

// The bus is stopped before the folder goes, since its socket lives inside that folder.
void TestDesktop::tear_down()
{
    m_bus.reset();
    m_folder.reset();
}

void TestDesktop::clear_records() const
{
    write_text(m_handler_log, "");
    write_text(m_viewer_log, "");
    write_text(m_calls_log, "");
}

std::vector<std::string> TestDesktop::default_handler_records() const { return records_of(m_handler_log); }
std::vector<std::string> TestDesktop::viewer_records() const { return records_of(m_viewer_log); }
std::vector<std::string> TestDesktop::wait_for_default_handler(std::size_t count) const
{
    return wait_for_records(m_handler_log, count);
}
std::vector<std::string> TestDesktop::wait_for_viewer(std::size_t count) const
{
    return wait_for_records(m_viewer_log, count);
}

ChildProcess TestDesktop::start_file_manager() const
{
    // python3 -B writes no bytecode files. The service gets the private bus address and the log
    // where it records each call as one JSON line.
    auto service = ChildProcess::start(
        {"/usr/bin/python3", "-B", VILDRA_FILE_MANAGER_SERVICE, m_bus_address, m_calls_log.string()},
        m_root / "file-manager.log");
    // A timeout gives an empty optional, which also differs from "ready" and throws.
    if (service.read_line(10s) != "ready")
        throw std::runtime_error("the file-manager service did not start");
    return service;
}

std::vector<FileManagerCall> TestDesktop::file_manager_calls() const
{
    std::vector<FileManagerCall> calls;
    std::istringstream lines(read_text(m_calls_log));
    for (std::string line; std::getline(lines, line);) {
        // Parsing without exceptions gives a discarded value for a half-written last line; at()
        // still throws if a complete line lacks a field.
        const auto call = nlohmann::json::parse(line, nullptr, false);
        if (call.is_discarded())
            continue;  // still being written
        calls.push_back(FileManagerCall{call.at("method").get<std::string>(),
                                        call.at("uris").get<std::vector<std::string>>(),
                                        call.at("startup_id").get<std::string>()});
    }
    return calls;
}

std::vector<FileManagerCall> TestDesktop::wait_for_file_manager(std::size_t count) const
{
    run_main_context_until([&] { return file_manager_calls().size() >= count; });
    return file_manager_calls();
}

bool run_main_context_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Dispatches every pending event without blocking, then checks `done`. `done` is checked
        // at least once even when the timeout is zero.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps between rounds so that waiting on other processes does not spin.
        std::this_thread::sleep_for(10ms);
    }
}

void run_main_context_for(std::chrono::milliseconds duration)
{
    // `done` never holds, so this always runs the main context for the whole duration.
    run_main_context_until([] { return false; }, duration);
}

namespace {

// Made before the first test, so that GLib reads the test's folders and bus address.
class DesktopEnvironment final : public ::testing::Environment {
public:
    // The desktop is created before any test runs, so GLib first reads its folders after the
    // environment has been set.
    void SetUp() override { TestDesktop::get(); }
    void TearDown() override { TestDesktop::get().tear_down(); }
};

// gtest takes ownership of the environment; registering it in a static initializer makes it run
// without any call from main.
[[maybe_unused]] ::testing::Environment* const kDesktopEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

}  // namespace vildra::opener::testing
