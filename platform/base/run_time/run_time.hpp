// The multi-threaded run time on which the application runs detached background tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/run_time/exit_process.hpp"

namespace vildra::run_time {

enum class RunTimeErrorCode {
    ShuttingDown,    // the run time is being destroyed and takes no new task
    ThreadCreation,  // not one worker thread could be started
};

struct RunTimeError {
    RunTimeErrorCode code = RunTimeErrorCode::ShuttingDown;
    std::string detail;
};

using Task = std::move_only_function<void()>;

// A pool of worker threads running detached tasks in the order they were spawned. It starts with no
// worker and grows on demand: a spawn starts a new worker only when no idle worker is left to take the
// task, up to a ceiling, so the application's one update task costs one thread, while many tasks still
// run side by side and a task that waits for another task it spawned never waits for a free worker.
// Workers stay once started and take the next tasks. Whoever needs the run time creates it lazily and
// keeps it; the application never destroys its own and ends through exit_process, so a task still
// running never delays the end.
//
// A task that lets an exception escape has broken its contract (errors are values): the worker writes
// one line naming its thread and the exception to standard error and ends the process with status 101,
// as every fatal stop does.
class RunTime {
public:
    // The ceiling when none is given: far above what the application runs side by side (the update
    // task, an occasional address to open), so that tasks waiting on one another do not run out of
    // workers, and still a bound on threads if something spawns without end.
    static constexpr std::size_t kDefaultMaxWorkers = 256;

    // `max_workers` is the most workers that ever run at once; 0 means kDefaultMaxWorkers. Beyond the
    // ceiling, tasks wait in the queue for a worker to become free.
    explicit RunTime(std::size_t max_workers = 0);

    // Stops taking tasks, lets every running and queued task finish, then joins the workers. Must not
    // be called from one of this run time's own tasks.
    ~RunTime();

    RunTime(const RunTime&) = delete;
    RunTime& operator=(const RunTime&) = delete;

    // Queues `task` to run on a worker thread, starting a worker when none is idle. Refused once the
    // destructor has begun (a task spawning a follow-up during shut-down gets ShuttingDown), or when
    // the run time has no worker and none can be created. When a further worker cannot be created,
    // the task waits for one of the existing workers.
    [[nodiscard]] std::expected<void, RunTimeError> spawn(Task task);

    // Whether any worker thread has been started.
    bool started() const;
    // How many worker threads have been started.
    std::size_t worker_count() const;
    // How many of them are waiting for a task.
    std::size_t idle_worker_count() const;
    // The most workers that ever run at once.
    std::size_t max_workers() const { return m_max_workers; }

private:
    [[nodiscard]] std::expected<void, RunTimeError> start_worker();  // with m_mutex held
    void work(std::size_t index);

    const std::size_t m_max_workers;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    std::vector<std::thread> m_workers;
    // Workers free to take a task: started and not yet running, or waiting on m_wake (counted until
    // they hold the lock again after waking). Each takes one queued task, so a spawn needs a new
    // worker only when the queue outgrows this number.
    std::size_t m_idle = 0;
    bool m_stopping = false;
};

}  // namespace vildra::run_time
