// exit_process: what it flushes, what it skips, and that busy threads do not hold up the end.
#include "platform/base/run_time/exit_process.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.hpp"

namespace {

using vildra::run_time::exit_process;
using vildra::testing::run_in_child;

struct WritesWhenDestroyed {
    ~WritesWhenDestroyed() { ::write(STDOUT_FILENO, "[static destructor]", 19); }
};

TEST(ExitProcess, FlushesStandardStreamsAndSkipsExitHandlers)
{
    const auto child = run_in_child([] {
        static WritesWhenDestroyed object;
        std::atexit([] { ::write(STDOUT_FILENO, "[atexit]", 8); });
        std::printf("c stdio;");  // stdout on a pipe is fully buffered: still in the buffer here
        std::cout << "c++ out;";
        std::fputs("c stderr;", stderr);
        std::clog << "c++ log;";
        exit_process(7);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 7);
    EXPECT_EQ(child.out, "c stdio;c++ out;");
    EXPECT_EQ(child.err, "c stderr;c++ log;");
}

TEST(ExitProcess, FlushesCxxStreamsThatKeepTheirOwnBuffers)
{
    const auto child = run_in_child([] {
        std::ios::sync_with_stdio(false);
        std::cout << "own buffer";
        std::clog << "log buffer";
        exit_process(3);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 3);
    EXPECT_EQ(child.out, "own buffer");
    EXPECT_EQ(child.err, "log buffer");
}

TEST(ExitProcess, EndsWhileOtherThreadsAreBusyOrHoldTheOutputLock)
{
    const auto child = run_in_child(
        [] {
            std::printf("before;");
            // One thread holds stdout's lock for good, another just keeps running; neither is joined.
            std::thread([] {
                flockfile(stdout);
                for (;;)
                    ::pause();
            }).detach();
            std::thread busy([] {
                for (;;)
                    ::pause();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::fputs("stderr still flushed", stderr);
            exit_process(5);
        },
        std::chrono::seconds(20));
    ASSERT_FALSE(child.timed_out);
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 5);
    EXPECT_EQ(child.err, "stderr still flushed");
}

}  // namespace
