// The task run time: where tasks run, when workers start and how many, and what destruction waits for.
#include "platform/base/run_time/run_time.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/run_time/thread_name.hpp"
#include "tests/support/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using vildra::run_time::RunTime;
using vildra::run_time::RunTimeErrorCode;

std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Waits until `done` holds, for at most ten seconds.
template <typename Condition>
bool eventually(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(RunTime, TasksRunOnANamedWorkerThread)
{
    RunTime run_time(2);
    std::promise<std::pair<std::thread::id, std::string>> seen;
    auto result = seen.get_future();
    ASSERT_TRUE(run_time.spawn([&seen] {
        seen.set_value({std::this_thread::get_id(), vildra::run_time::current_thread_name()});
    }));
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const auto [id, name] = result.get();
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_TRUE(name.starts_with("rt-worker-")) << name;
}

TEST(RunTime, OneTaskStartsOneWorkerAndTheWorkersEndWithTheRunTime)
{
    const std::size_t before = thread_count();
    auto run_time = std::make_unique<RunTime>(3);
    EXPECT_FALSE(run_time->started());
    EXPECT_EQ(thread_count(), before);

    std::atomic<bool> ran = false;
    ASSERT_TRUE(run_time->spawn([&ran] { ran = true; }));
    EXPECT_TRUE(run_time->started());
    EXPECT_EQ(run_time->worker_count(), 1u);
    EXPECT_EQ(thread_count(), before + 1);

    run_time.reset();
    EXPECT_TRUE(ran);
    EXPECT_EQ(thread_count(), before);
}

TEST(RunTime, TasksOneAfterAnotherShareOneWorker)
{
    RunTime run_time;
    for (int i = 0; i < 20; ++i) {
        std::promise<void> done;
        auto finished = done.get_future();
        ASSERT_TRUE(run_time.spawn([&done] { done.set_value(); }));
        ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
        // The worker counts as idle once it is back waiting; the next task is meant for it.
        ASSERT_TRUE(eventually([&] { return run_time.idle_worker_count() == 1; }));
    }
    EXPECT_EQ(run_time.worker_count(), 1u);
}

TEST(RunTime, WorkersGrowWithTheTasksRunningAtOnceUpToTheCeiling)
{
    // Each task waits at a barrier for all of them: they finish only if every one runs at the same time.
    struct Case {
        std::size_t max_workers;
        std::size_t tasks;
        std::size_t workers;  // expected once every task has run
        bool all_meet;
    };
    const Case cases[] = {
        {0, 32, 32, true},
        {8, 8, 8, true},
        // Beyond the ceiling the rest wait in the queue: the first four give up on the barrier.
        {4, 6, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("max " + std::to_string(c.max_workers) + ", tasks " + std::to_string(c.tasks));
        std::atomic<std::size_t> arrived = 0;
        std::atomic<std::size_t> met = 0;
        std::atomic<std::size_t> ran = 0;
        std::size_t workers = 0;
        {
            RunTime run_time(c.max_workers);
            for (std::size_t i = 0; i < c.tasks; ++i) {
                ASSERT_TRUE(run_time.spawn([&] {
                    ++arrived;
                    const auto deadline = std::chrono::steady_clock::now() + (c.all_meet ? 10s : 300ms);
                    while (arrived.load() < c.tasks && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(1ms);
                    if (arrived.load() == c.tasks)
                        ++met;
                    ++ran;
                }));
            }
            ASSERT_TRUE(eventually([&] { return ran.load() == c.tasks; }));
            workers = run_time.worker_count();
        }
        EXPECT_EQ(ran, c.tasks);
        EXPECT_EQ(workers, c.workers);
        if (c.all_meet)
            EXPECT_EQ(met, c.tasks);
        else
            EXPECT_LT(met, c.tasks);
    }
}

TEST(RunTime, ATaskWaitingForTasksItSpawnedDoesNotDeadlock)
{
    // A chain: each task spawns the next and waits for it, so every link holds a worker while the
    // last one runs. A fixed pool smaller than the chain would hang here.
    constexpr int kLinks = 24;
    std::function<int(int)> link;
    RunTime run_time;
    link = [&](int depth) -> int {
        if (depth == kLinks)
            return depth;
        auto next = std::make_shared<std::promise<int>>();
        auto result = next->get_future();
        if (!run_time.spawn([&link, next, depth] { next->set_value(link(depth + 1)); }))
            return -1;
        if (result.wait_for(10s) != std::future_status::ready)
            return -2;
        return result.get();
    };
    std::promise<int> top;
    auto answer = top.get_future();
    ASSERT_TRUE(run_time.spawn([&] { top.set_value(link(1)); }));
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), kLinks);
    EXPECT_EQ(run_time.worker_count(), static_cast<std::size_t>(kLinks));
}

TEST(RunTime, EverySpawnedTaskRunsExactlyOnce)
{
    constexpr std::size_t kTasks = 20000;
    std::vector<std::atomic<int>> runs(kTasks);
    {
        RunTime run_time(4);
        for (std::size_t i = 0; i < kTasks; ++i)
            ASSERT_TRUE(run_time.spawn([&runs, i] { runs[i].fetch_add(1); }));
        EXPECT_LE(run_time.worker_count(), 4u);
    }
    for (std::size_t i = 0; i < kTasks; ++i)
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST(RunTime, MoveOnlyTasksAreAccepted)
{
    std::atomic<int> value = 0;
    {
        RunTime run_time(1);
        auto owned = std::make_unique<int>(42);
        ASSERT_TRUE(run_time.spawn([owned = std::move(owned), &value] { value = *owned; }));
    }
    EXPECT_EQ(value, 42);
}

TEST(RunTime, TasksRunSideBySide)
{
    // Each task waits for the other: with only one worker at a time the first would give up.
    std::atomic<int> arrived = 0;
    std::atomic<int> met = 0;
    {
        RunTime run_time(2);
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(run_time.spawn([&] {
                ++arrived;
                if (eventually([&] { return arrived.load() == 2; }))
                    ++met;
            }));
        }
    }
    EXPECT_EQ(met, 2);
}

TEST(RunTime, DestructionWaitsForRunningAndQueuedTasksAndRefusesNewOnes)
{
    auto run_time = std::make_unique<RunTime>(1);
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> queued_ran = false;
    std::atomic<int> follow_up_code = -1;
    std::atomic<bool> follow_up_ran = false;

    ASSERT_TRUE(run_time->spawn([&, opened] {
        opened.wait();
        auto follow_up = run_time->spawn([&] { follow_up_ran = true; });
        follow_up_code = follow_up ? 100 : static_cast<int>(follow_up.error().code);
    }));
    ASSERT_TRUE(run_time->spawn([&] { queued_ran = true; }));

    std::atomic<bool> destroyed = false;
    std::thread destroyer([&] {
        run_time->~RunTime();
        destroyed = true;
    });
    // The destructor has begun once the run time refuses work.
    ASSERT_TRUE(eventually([&] {
        auto probe = run_time->spawn([] {});
        return !probe && probe.error().code == RunTimeErrorCode::ShuttingDown;
    }));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(destroyed) << "the destructor returned while a task was still running";
    EXPECT_FALSE(queued_ran);

    gate.set_value();
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(queued_ran);
    EXPECT_EQ(follow_up_code, static_cast<int>(RunTimeErrorCode::ShuttingDown));
    EXPECT_FALSE(follow_up_ran);
    // The object was destroyed in place above; give the storage back without a second destruction.
    ::operator delete(static_cast<void*>(run_time.release()));
}

TEST(RunTime, DestroyingAnUnusedRunTimeStartsNothing)
{
    const std::size_t before = thread_count();
    {
        RunTime run_time;
    }
    EXPECT_EQ(thread_count(), before);
}

TEST(RunTime, ATaskThatThrowsEndsTheProcessLoudly)
{
    const auto child = vildra::testing::run_in_child([] {
        RunTime run_time(1);
        (void)run_time.spawn([] { throw std::runtime_error("broken task"); });
        for (;;)
            ::pause();
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 101);
    EXPECT_EQ(child.err, "task on thread 'rt-worker-0' ended by an uncaught exception: broken task\n");
}

}  // namespace
