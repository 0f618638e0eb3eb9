// Named threads: the body's result, its thread's name and stack, creation failures, fatal failures.
#include "platform/base/fatal/named_thread.hpp"

#include <cerrno>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/fatal/fatal.hpp"
#include "platform/base/run_time/exit_process.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/thread_name.hpp"
#include "tests/support/child_process.hpp"

namespace {

using vildra::fatal::run_on_named_thread;
using vildra::fatal::ThreadErrorCode;
using vildra::testing::run_in_child;

// 8 × 1024 × 1024 bytes.
constexpr std::size_t kEightMiB = 8'388'608;

// Reads the calling thread's stack size through the non-portable pthread_getattr_np; on failure it
// returns 0, which then fails the size check instead of passing unnoticed.
std::size_t own_stack_size()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// The body reports from inside its thread: the thread id, the name the system holds for it and the
// stack size.
TEST(NamedThread, BodyRunsOnItsOwnNamedThreadWithTheStackAsked)
{
    struct Seen {
        std::thread::id id;
        std::string name;
        std::size_t stack = 0;
    };
    auto result = run_on_named_thread("ctx-builder", kEightMiB, [] {
        return Seen{std::this_thread::get_id(), vildra::run_time::current_thread_name(), own_stack_size()};
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->id, std::this_thread::get_id());
    EXPECT_EQ(result->name, "ctx-builder");
    // At least the size asked for, since the system may round a stack up.
    EXPECT_GE(result->stack, kEightMiB);
}

TEST(NamedThread, MoveOnlyResultsAndVoidBodies)
{
    // The unique_ptr is moved into the lambda and moved back out through the result, so a
    // move-only result type must be carried.
    auto owned = run_on_named_thread("owner", kEightMiB,
                                     [value = std::make_unique<int>(7)]() mutable { return std::move(value); });
    ASSERT_TRUE(owned.has_value());
    ASSERT_NE(*owned, nullptr);
    EXPECT_EQ(**owned, 7);

    int touched = 0;
    // A void body yields a result that only says whether it succeeded; the reference capture shows
    // the body ran before the call returned.
    auto done = run_on_named_thread("void-body", kEightMiB, [&touched] { touched = 1; });
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(touched, 1);
}

TEST(NamedThread, NamesTheSystemCannotKeepAreRefusedBeforeAnythingRuns)
{
    // An empty name, sixteen bytes (one more than the fifteen a Linux thread name holds besides
    // its terminating zero), and a name with an embedded zero byte, which the three-argument
    // constructor keeps.
    for (const std::string& name : {std::string(), std::string("sixteen-bytes-xx"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        bool ran = false;
        auto result = run_on_named_thread(name, kEightMiB, [&ran] { ran = true; });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, ThreadErrorCode::InvalidName);
        // The refusal comes before the body is run.
        EXPECT_FALSE(ran);
    }
}

TEST(NamedThread, CreationFailureCarriesTheSystemError)
{
    struct Case {
        const char* what;
        std::size_t stack_bytes;
    };
    // One byte is below the smallest stack the system allows; 1 << 46 bytes is 64 TiB.
    const Case cases[] = {
        {"stack below the system's minimum", 1},
        {"stack larger than memory", std::size_t{1} << 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool ran = false;
        auto result = run_on_named_thread("too-much", c.stack_bytes, [&ran] { ran = true; });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, ThreadErrorCode::CouldNotCreate);
        EXPECT_NE(result.error().os_error, 0);
        // The error keeps the system's error number together with its text as os_error_description
        // gives it.
        EXPECT_EQ(result.error().detail, vildra::run_time::os_error_description(result.error().os_error));
        EXPECT_FALSE(ran);
    }
}

TEST(NamedThread, FatalErrorInTheBodyReportsFromThatThreadAndTheWaiterDecides)
{
    const int line = __LINE__ + 4;  // the line of the failing call below
    const auto child = run_in_child([&] {
        unsetenv("VILDRA_BACKTRACE");
        // The body never returns normally: fatal_unexpected_error reports from the ctx-builder
        // thread.
        auto result = run_on_named_thread("ctx-builder", kEightMiB,
                                          []() -> int { vildra::fatal::fatal_unexpected_error("bad glob"); });
        // The waiter, not the failing thread, ends the process: it sees BodyFailed, writes its own
        // line and exits with 101 itself.
        if (!result && result.error().code == ThreadErrorCode::BodyFailed)
            std::fputs("waiter: the context could not be created\n", stderr);
        else
            std::fputs("waiter: wrong outcome\n", stderr);
        vildra::run_time::exit_process(101);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    const std::string report_start =
        "fatal error in thread 'ctx-builder' at tests/base/fatal/named_thread_test.cpp:" + std::to_string(line) + ":";
    EXPECT_TRUE(child.err.starts_with(report_start)) << child.err;
    // The waiter's line must follow the whole report, so the report is written out before the
    // waiter resumes.
    EXPECT_TRUE(child.err.ends_with("\n" + std::string(vildra::fatal::kUnexpectedErrorMessage) +
                                    ": bad glob\n"
                                    "hint: set VILDRA_BACKTRACE=1 in the environment to add a backtrace to this "
                                    "report\n"
                                    "waiter: the context could not be created\n"))
        << child.err;
    // Only the body's thread wrote a report.
    EXPECT_EQ(child.err.find("fatal error", 1), std::string::npos) << child.err;
}

TEST(NamedThread, ExceptionEscapingTheBodyIsAFatalFailureOfTheBody)
{
    const auto child = run_in_child([] {
        unsetenv("VILDRA_BACKTRACE");
        // An escaping exception becomes a report carrying the exception's what() text, and the
        // waiter again sees BodyFailed.
        auto result = run_on_named_thread("thrower", kEightMiB, []() -> int { throw std::runtime_error("boom"); });
        std::fputs(!result && result.error().code == ThreadErrorCode::BodyFailed ? "waiter: failed\n"
                                                                                 : "waiter: wrong outcome\n",
                   stderr);
        vildra::run_time::exit_process(101);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    EXPECT_TRUE(child.err.starts_with("fatal error in thread 'thrower' at ")) << child.err;
    EXPECT_NE(child.err.find("\nthe thread's body ended by an uncaught exception: boom\n"), std::string::npos)
        << child.err;
    EXPECT_TRUE(child.err.ends_with("waiter: failed\n")) << child.err;
}

TEST(NamedThread, AThreadStartedByTheBodyStillEndsTheProcess)
{
    const auto child = run_in_child([] {
        unsetenv("VILDRA_BACKTRACE");
        (void)run_on_named_thread("outer", kEightMiB, [] {
            std::thread([] { vildra::fatal::fatal_error("from the body's own thread"); }).join();
        });
        std::fputs("waiter: not reached\n", stderr);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    // The system starts a thread under its creator's name; this one never got its own.
    EXPECT_TRUE(child.err.starts_with("fatal error in thread 'outer' at ")) << child.err;
    EXPECT_NE(child.err.find("\nfrom the body's own thread\n"), std::string::npos) << child.err;
    EXPECT_EQ(child.err.find("waiter"), std::string::npos) << child.err;
}

}  // namespace
