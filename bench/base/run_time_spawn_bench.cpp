// Cost of spawning small tasks on the run time and waiting for all of them.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "platform/base/run_time/run_time.hpp"

namespace {

void BM_SpawnAndRun(benchmark::State& state)
{
    const auto tasks = static_cast<int>(state.range(0));
    vildra::run_time::RunTime run_time(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        std::atomic<int> left = tasks;
        std::mutex mutex;
        std::condition_variable all_done;
        for (int i = 0; i < tasks; ++i) {
            (void)run_time.spawn([&] {
                if (left.fetch_sub(1) == 1) {
                    const std::lock_guard lock(mutex);
                    all_done.notify_one();
                }
            });
        }
        std::unique_lock lock(mutex);
        all_done.wait(lock, [&] { return left.load() == 0; });
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}

BENCHMARK(BM_SpawnAndRun)->Args({1000, 1})->Args({1000, 2})->Args({1000, 8})->UseRealTime();

}  // namespace
