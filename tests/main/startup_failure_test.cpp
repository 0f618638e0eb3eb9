// Each way start-up can fail, run for real in a child process: what reaches standard error, and status 101.
#include "src/main/run_application.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/application_context.hpp"
#include "platform/app/backend.hpp"
#include "platform/app/error.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_folder.hpp"

extern char** environ;

namespace vildra::desktop {
namespace {

using vildra::testing::ChildResult;
using vildra::testing::run_in_child;

constexpr std::string_view kRunApplicationFile = "src/main/run_application.cpp";
constexpr std::string_view kApplicationFile = "platform/app/application.cpp";
constexpr std::string_view kNamedThreadFile = "platform/base/fatal/named_thread.cpp";
constexpr std::string_view kThisFile = "tests/main/startup_failure_test.cpp";

// Written to standard output by a context body once the context thread has run it: tells whether a
// failure came before or after step 7.
constexpr std::string_view kContextBuiltMarker = "<<context built>>";

constexpr std::string_view kContextFailedLine = "the generated application context failed during its creation";

// A parse error's debug description, as the context's creation would report it.
constexpr std::string_view kParseError = R"(Parse("leading zero in the minor version of 1.01.2"))";

// Large enough that no system maps it as a thread stack: the creation fails with EAGAIN.
constexpr std::size_t kUnmappableStackBytes = std::size_t{64} << 40;

// GTK's start reaches the user's folders, the session bus and the accessibility bus; a child sees
// none of the tester's own.
struct ChildEnvironment {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
};

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string hint_line()
{
    return "hint: set " + std::string(fatal::kBacktraceVariable) +
           "=1 in the environment to add a backtrace to this report";
}

std::string unexpected_error(std::string_view description)
{
    return std::string(fatal::kUnexpectedErrorMessage) + ": " + std::string(description);
}

struct ExpectedReport {
    std::string thread;
    // The file as it appears in the tree; the line and column must follow as ":<line>:<column>",
    // or exactly as given when `line_and_column` is set.
    std::string_view file;
    std::optional<std::string> line_and_column;
    std::string message;
};

// Checks the three lines of a fatal-error report at `lines[first]`.
void expect_report_at(const std::vector<std::string>& lines, std::size_t first, const ExpectedReport& expected)
{
    ASSERT_GE(lines.size(), first + 3) << "no complete fatal-error report at line " << first;
    const std::string header = "fatal error in thread '" + expected.thread + "' at " + std::string(expected.file) + ":";
    const std::string& line = lines[first];
    ASSERT_TRUE(line.starts_with(header)) << line;
    const std::string location = line.substr(header.size());
    if (expected.line_and_column)
        EXPECT_EQ(location, *expected.line_and_column);
    else
        EXPECT_TRUE(std::regex_match(location, std::regex("[1-9][0-9]*:[1-9][0-9]*"))) << line;
    EXPECT_EQ(lines[first + 1], expected.message);
    EXPECT_EQ(lines[first + 2], hint_line());
}

std::size_t count_of(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The shipped parts, with a context body that leaves the marker on standard output once it has built
// the context.
StartupParts parts_with_marked_context()
{
    StartupParts parts = shipped_startup_parts();
    parts.context_body = [real = std::move(parts.context_body)](std::unique_ptr<app::AssetSet> assets) {
        app::ApplicationContext context = real(std::move(assets));
        (void)::write(STDOUT_FILENO, kContextBuiltMarker.data(), kContextBuiltMarker.size());
        return context;
    };
    return parts;
}

// Forwards everything to the real backend except window creation, which fails naming the window.
class WindowlessBackend final : public app::Backend {
public:
    static constexpr std::string_view kFailure = "no web view for the window labelled ";

    explicit WindowlessBackend(std::unique_ptr<app::Backend> real) : m_real(std::move(real)) { }

    [[nodiscard]] app::Result<void> initialize(const app::BackendSettings& settings,
                                               app::BackendDelegate& delegate) override
    {
        return m_real->initialize(settings, delegate);
    }
    void run(std::function<void()> on_ready) override { m_real->run(std::move(on_ready)); }
    void stop() override { m_real->stop(); }
    [[nodiscard]] app::Result<app::Window*> create_window(app::WindowConfig config,
                                                          const std::vector<app::PageScript>&) override
    {
        return app::make_error(app::ErrorCode::WindowBuild, std::string(kFailure) + "`" + config.label + "`");
    }
    std::vector<app::Window*> windows() override { return m_real->windows(); }
    std::vector<app::Monitor> monitors() override { return m_real->monitors(); }
    void post_to_main_thread(std::function<void()> job) override { m_real->post_to_main_thread(std::move(job)); }

private:
    std::unique_ptr<app::Backend> m_real;
};

// An X server of the test's own. Xvfb picks a free display number itself and writes it to a pipe once
// it accepts connections, so parallel runs never race for a number.
class XServer {
public:
    XServer()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            m_failure = std::string("pipe2: ") + std::strerror(errno);
            return;
        }
        // The write end must survive the exec; its number is what -displayfd is told.
        const int write_end = ::fcntl(ready[1], F_DUPFD, 3);
        ::close(ready[1]);
        const std::string fd_text = std::to_string(write_end);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {kPath,     "-displayfd", fd_text.c_str(), "-nolisten", "tcp",
                              "-screen", "0",          "1920x1080x24",  "-noreset",  nullptr};
        const int spawned = posix_spawn(&m_pid, kPath, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(write_end);
        if (spawned != 0) {
            m_pid = -1;
            ::close(ready[0]);
            m_failure = std::string(kPath) + " could not be started: " + std::strerror(spawned);
            return;
        }
        m_display = read_display_number(ready[0]);
        ::close(ready[0]);
    }

    ~XServer()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
    }

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N" once the server accepts connections, else nothing and failure() tells why.
    const std::optional<std::string>& display() const { return m_display; }
    const std::string& failure() const { return m_failure; }

private:
    static constexpr const char* kPath = "/usr/bin/Xvfb";

    std::optional<std::string> read_display_number(int fd)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (text.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                m_failure = "Xvfb did not report its display within 20 s";
                return std::nullopt;
            }
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                m_failure = std::string("poll: ") + std::strerror(errno);
                return std::nullopt;
            }
            char buffer[32];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got == 0) {
                m_failure = "Xvfb ended before it reported a display";
                return std::nullopt;
            }
            if (got > 0)
                text.append(buffer, static_cast<std::size_t>(got));
        }
        text.resize(text.find('\n'));
        if (!std::regex_match(text, std::regex("[0-9]+"))) {
            m_failure = "Xvfb reported the display \"" + text + "\"";
            return std::nullopt;
        }
        struct stat socket_status { };
        const std::string socket = "/tmp/.X11-unix/X" + text;
        if (::stat(socket.c_str(), &socket_status) != 0 || !S_ISSOCK(socket_status.st_mode)) {
            m_failure = "Xvfb reported display :" + text + " but " + socket + " is no socket";
            return std::nullopt;
        }
        return ":" + text;
    }

    pid_t m_pid = -1;
    std::optional<std::string> m_display;
    std::string m_failure;
};

class StartupFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {".config", ".local/share", ".cache", "run"})
            std::filesystem::create_directories(m_home / folder);
        std::filesystem::permissions(m_home / "run", std::filesystem::perms::owner_all);
    }

    // No display, no session bus, no backtrace, and the user's folders inside the temporary home.
    ChildEnvironment headless_environment() const
    {
        return ChildEnvironment{
            .set = {{"HOME", m_home.text()},
                    {"XDG_CONFIG_HOME", (m_home / ".config").string()},
                    {"XDG_DATA_HOME", (m_home / ".local/share").string()},
                    {"XDG_CACHE_HOME", (m_home / ".cache").string()},
                    {"XDG_RUNTIME_DIR", (m_home / "run").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                    {"NO_AT_BRIDGE", "1"}},
            .unset = {"DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", std::string(fatal::kBacktraceVariable)},
        };
    }

    // Runs start-up in a child with `parts`; the child never returns from run_application.
    static ChildResult run_startup(StartupParts parts, const ChildEnvironment& environment)
    {
        return run_in_child(
            [&] {
                for (const auto& name : environment.unset)
                    ::unsetenv(name.c_str());
                for (const auto& [name, value] : environment.set)
                    ::setenv(name.c_str(), value.c_str(), 1);
                run_application(parts);
            },
            std::chrono::seconds(60));
    }

    static void expect_failed_start(const ChildResult& child)
    {
        EXPECT_FALSE(child.timed_out);
        EXPECT_EQ(child.signal, 0);
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, fatal::kFatalExitStatus);
    }

    vildra::testing::TempFolder m_home{"vildra-startup"};
};

TEST_F(StartupFailureTest, FailingRandomSourceStopsAtOnceWithTheUnexpectedErrorReport)
{
    static constexpr std::string_view kCause = "getrandom: Function not implemented (os error 38)";
    StartupParts parts = parts_with_marked_context();
    parts.entropy = [] { return std::expected<app::InvokeKey, std::string>(std::unexpect, kCause); };

    const ChildResult child = run_startup(std::move(parts), headless_environment());
    SCOPED_TRACE("standard error:\n" + child.err);

    expect_failed_start(child);
    const auto lines = lines_of(child.err);
    ASSERT_EQ(lines.size(), 3u);
    expect_report_at(lines, 0, {"main", kRunApplicationFile, std::nullopt, unexpected_error(kCause)});
    EXPECT_EQ(child.out.find(kContextBuiltMarker), std::string::npos) << "the context was built after the failure";
}

TEST_F(StartupFailureTest, ContextThreadThatCannotStartIsReportedWithTheSystemError)
{
    StartupParts parts = parts_with_marked_context();
    parts.context_stack_bytes = kUnmappableStackBytes;

    const ChildResult child = run_startup(std::move(parts), headless_environment());
    SCOPED_TRACE("standard error:\n" + child.err);

    expect_failed_start(child);
    const auto lines = lines_of(child.err);
    ASSERT_EQ(lines.size(), 3u);
    expect_report_at(lines, 0,
                     {"main", kRunApplicationFile, std::nullopt,
                      "unable to create thread with 8MiB stack: " + run_time::os_error_description(EAGAIN)});
    EXPECT_EQ(child.out.find(kContextBuiltMarker), std::string::npos);
}

// How the context body fails, and the report its own thread writes.
struct ContextFailure {
    std::string_view name;
    StartupParts parts;
    ExpectedReport report;
};

std::vector<ContextFailure> context_failures()
{
    const std::source_location where = std::source_location::current();

    // How the shipped body fails when a parse fails: the context's creation reports it at the
    // location it was given and stops the context thread.
    StartupParts fatal_parse = shipped_startup_parts();
    fatal_parse.context_body = [where](std::unique_ptr<app::AssetSet>) -> app::ApplicationContext {
        fatal::fatal_unexpected_error(kParseError, where);
    };

    // The real context is built first, so everything it holds is live when the body fails.
    StartupParts thrown = shipped_startup_parts();
    thrown.context_body = [real =
                               thrown.context_body](std::unique_ptr<app::AssetSet> assets) -> app::ApplicationContext {
        app::ApplicationContext built = real(std::move(assets));
        throw std::runtime_error("no context for " + built.product.name);
    };

    std::vector<ContextFailure> failures;
    failures.push_back(
        {"fatal error",
         std::move(fatal_parse),
         {"context-builder", kThisFile, std::to_string(where.line()) + ":" + std::to_string(where.column()),
          unexpected_error(kParseError)}});
    failures.push_back({"uncaught exception",
                        std::move(thrown),
                        {"context-builder", kNamedThreadFile, std::nullopt,
                         "the thread's body ended by an uncaught exception: no context for Vildra AI"}});
    return failures;
}

TEST_F(StartupFailureTest, FailedContextIsReportedByItsThreadThenByOneLineFromTheMainThread)
{
    for (auto& failure : context_failures()) {
        SCOPED_TRACE(std::string(failure.name));
        const ChildResult child = run_startup(std::move(failure.parts), headless_environment());
        SCOPED_TRACE("standard error:\n" + child.err);

        expect_failed_start(child);
        const auto lines = lines_of(child.err);
        ASSERT_EQ(lines.size(), 4u);
        expect_report_at(lines, 0, failure.report);
        EXPECT_EQ(lines[3], kContextFailedLine);
        EXPECT_EQ(count_of(child.err, "fatal error in thread"), 1u);
    }
}

TEST_F(StartupFailureTest, AllocationFailureOnTheContextThreadEndsWithTheRunTimesReportAlone)
{
    StartupParts parts = shipped_startup_parts();
    parts.context_body = [real = parts.context_body](std::unique_ptr<app::AssetSet> assets) -> app::ApplicationContext {
        app::ApplicationContext built = real(std::move(assets));
        // What operator new does when the system has no memory left for it.
        if (const std::new_handler out_of_memory = std::get_new_handler())
            out_of_memory();
        throw std::bad_alloc();  // no handler: the allocation would fail with the exception
    };
    const ChildResult child = run_startup(std::move(parts), headless_environment());
    SCOPED_TRACE("standard error:\n" + child.err);
    // At once, by the run time: no report of the thread's, no line of the main thread's, nothing released.
    EXPECT_FALSE(child.exited);
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_EQ(child.err,
              "terminate called after throwing an instance of 'std::bad_alloc'\n  what():  std::bad_alloc\n");
}

TEST_F(StartupFailureTest, ApplicationThatCannotBeBuiltWithoutADisplayIsReported)
{
    const ChildResult child = run_startup(parts_with_marked_context(), headless_environment());
    SCOPED_TRACE("standard error:\n" + child.err);

    expect_failed_start(child);
    const auto lines = lines_of(child.err);
    ASSERT_EQ(lines.size(), 3u);
    const app::Error no_display{app::ErrorCode::Backend, "cannot open the display"};
    expect_report_at(lines, 0,
                     {"main", kRunApplicationFile, std::nullopt,
                      "error while running vildra desktop: " + no_display.debug_description()});
    EXPECT_NE(child.out.find(kContextBuiltMarker), std::string::npos) << "the build failed before the context existed";
}

TEST_F(StartupFailureTest, MainWindowThatCannotBeBuiltFailsTheStartupHook)
{
    const XServer server;
    ASSERT_TRUE(server.display().has_value()) << server.failure();

    StartupParts parts = parts_with_marked_context();
    parts.make_backend = [] { return std::make_unique<WindowlessBackend>(gtk::make_backend()); };

    ChildEnvironment environment = headless_environment();
    environment.set.emplace_back("DISPLAY", *server.display());
    environment.set.emplace_back("GDK_BACKEND", "x11");

    const ChildResult child = run_startup(std::move(parts), environment);
    SCOPED_TRACE("standard error:\n" + child.err);

    expect_failed_start(child);
    const auto lines = lines_of(child.err);
    ASSERT_EQ(lines.size(), 3u);
    const std::string window_error = std::string(WindowlessBackend::kFailure) + "`main`";
    expect_report_at(lines, 0,
                     {"main", kApplicationFile, std::nullopt,
                      "Failed to setup app: error encountered during setup hook: " + window_error});
    EXPECT_NE(child.out.find(kContextBuiltMarker), std::string::npos);
}

}  // namespace
}  // namespace vildra::desktop
