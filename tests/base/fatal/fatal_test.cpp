// The fatal-error report as a child process writes it: thread, location, message, hint or backtrace.
#include "platform/base/fatal/fatal.hpp"

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/run_time/run_time.hpp"
#include "tests/support/child_process.hpp"

namespace {

using vildra::fatal::fatal_error;
using vildra::testing::ChildResult;
using vildra::testing::run_in_child;

// The path every expected report names for this file, relative to the source tree rather than
// absolute.
constexpr std::string_view kThisFile = "tests/base/fatal/fatal_test.cpp";
// The last line of a report when no backtrace is asked for.
const std::string kHint = "hint: set VILDRA_BACKTRACE=1 in the environment to add a backtrace to this report\n";

// Runs `body` in a child with VILDRA_BACKTRACE set to `backtrace` (or unset when null).
ChildResult fail_in_child(const std::function<void()>& body, const char* backtrace = nullptr)
{
    // The variable is set or cleared inside the body given to run_in_child, so only the child's
    // environment changes; setenv's third argument 1 replaces a value inherited from the test.
    return run_in_child([&] {
        if (backtrace)
            setenv("VILDRA_BACKTRACE", backtrace, 1);
        else
            unsetenv("VILDRA_BACKTRACE");
        body();
    });
}

// Builds a report's first line, for example "fatal error in thread 'main' at
// tests/base/fatal/fatal_test.cpp:12:5" and a newline.
std::string location_line(std::string_view thread, const std::source_location& where)
{
    return "fatal error in thread '" + std::string(thread) + "' at " + std::string(kThisFile) + ":" +
           std::to_string(where.line()) + ":" + std::to_string(where.column()) + "\n";
}

// Kept out of line so it has a frame of its own and its name can show in the backtrace.
[[gnu::noinline]] void fail_from_a_named_function(const char* message) { fatal_error(message); }

TEST(FatalError, MainThreadReportHasLocationMessageAndHintThenExits101)
{
    // The location is captured here and passed explicitly, so the expected text is built from the
    // same line and column.
    const auto where = std::source_location::current();
    const auto child = fail_in_child([&] {
        std::printf("written before the failure");  // still buffered: the exit path flushes it
        fatal_error("the main thread cannot go on", where);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    // Exact equality: standard error holds the location line, the message and the hint, and
    // nothing else.
    EXPECT_EQ(child.err, location_line("main", where) + "the main thread cannot go on\n" + kHint);
    EXPECT_EQ(child.out, "written before the failure");
}

TEST(FatalError, DefaultLocationIsTheCallerRelativeToTheTree)
{
    const int line = __LINE__ + 1;  // the line of the call below
    const auto child = fail_in_child([&] { fatal_error("where am I"); });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    // The column depends on where the call is written, so only the line is matched exactly.
    const std::regex first_line("fatal error in thread 'main' at " + std::string(kThisFile) + ":" +
                                std::to_string(line) + ":[0-9]+\nwhere am I\n");
    EXPECT_TRUE(std::regex_search(child.err, first_line)) << child.err;
    // Nothing may be written to standard error before the report.
    EXPECT_TRUE(child.err.starts_with("fatal error")) << child.err;
}

TEST(FatalError, UnexpectedErrorJoinsTheStandardMessageAndTheDescription)
{
    const auto where = std::source_location::current();
    const auto child = fail_in_child([&] { vildra::fatal::fatal_unexpected_error("InvalidPattern { at: 3 }", where); });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    // The description follows the standard message after ": ".
    EXPECT_EQ(child.err, location_line("main", where) + std::string(vildra::fatal::kUnexpectedErrorMessage) +
                             ": InvalidPattern { at: 3 }\n" + kHint);
}

TEST(FatalError, BacktraceVariableReplacesTheHintWithFrames)
{
    // "1" turns backtraces on for the child.
    const auto child = fail_in_child([] { fail_from_a_named_function("with frames"); }, "1");
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    const std::string& err = child.err;
    EXPECT_EQ(err.find("hint:"), std::string::npos) << err;
    const auto frames = err.find("with frames\nbacktrace:\n  #0 0x");
    ASSERT_NE(frames, std::string::npos) << err;
    // The innermost frames are the report itself and the function that failed, named.
    const auto reporter = err.find("vildra::fatal::fatal_error(", frames);
    // Depending on the debug information, the name comes with or without its parameter list.
    const auto caller = err.find("fail_from_a_named_function", frames + 1);
    EXPECT_NE(reporter, std::string::npos) << err;
    EXPECT_NE(caller, std::string::npos) << err;
    // Innermost frames are listed first, so the reporter must appear before the function that
    // called it.
    EXPECT_LT(reporter, caller);
}

TEST(FatalError, BacktraceVariableSwitchedOffKeepsTheHint)
{
    // Both the empty value and "0" count as off.
    for (const char* value : {"", "0"}) {
        SCOPED_TRACE(std::string("VILDRA_BACKTRACE=") + value);
        const auto child = fail_in_child([] { fatal_error("no frames"); }, value);
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.status, 101);
        EXPECT_TRUE(child.err.ends_with("no frames\n" + kHint)) << child.err;
        EXPECT_EQ(child.err.find("backtrace:"), std::string::npos);
    }
}

TEST(FatalError, OtherThreadsAreNamedAndStillEndTheProcess)
{
    struct Case {
        std::string_view expected_thread;
        std::function<void()> start;
    };
    // One case starts a detached std::thread, which is given no name; the other spawns on a
    // one-worker RunTime whose worker is expected to be named "rt-worker-0".
    const Case cases[] = {
        {"<unnamed>", [] { std::thread([] { fatal_error("from a plain thread"); }).detach(); }},
        {"rt-worker-0",
         [] {
             // Never destroyed: the report ends the process under it.
             auto* run_time = new vildra::run_time::RunTime(1);
             (void)run_time->spawn([] { fatal_error("from a plain thread"); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_thread);
        const auto child = fail_in_child([&] {
            c.start();
            // The main thread only waits, so the process can end only through the other thread's
            // report; status 101 shows that the report ends the whole process, not just its
            // thread.
            for (;;)
                ::pause();
        });
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.status, 101);
        EXPECT_TRUE(child.err.starts_with("fatal error in thread '" + std::string(c.expected_thread) + "' at " +
                                          std::string(kThisFile) + ":"))
            << child.err;
        EXPECT_TRUE(child.err.ends_with("\nfrom a plain thread\n" + kHint)) << child.err;
    }
}

}  // namespace
