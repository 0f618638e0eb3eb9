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

// A fixed pool of worker threads running detached tasks in the order they were spawned. The workers
// are started by the first spawn, not by the constructor, so a process that never runs a task never
// pays for them. Whoever needs the run time creates it lazily and keeps it; the application never
// destroys its own and ends through exit_process, so a task still running never delays the end.
//
// A task that lets an exception escape has broken its contract (errors are values): the worker writes
// one line naming its thread and the exception to standard error and ends the process with status 101,
// as every fatal stop does.
class RunTime {
public:
    // `worker_count` 0 means one worker per processor, at least two, so that one long blocking task
    // (a download) never holds up every other task.
    explicit RunTime(std::size_t worker_count = 0);

    // Stops taking tasks, lets every running and queued task finish, then joins the workers. Must not
    // be called from one of this run time's own tasks.
    ~RunTime();

    RunTime(const RunTime&) = delete;
    RunTime& operator=(const RunTime&) = delete;

    // Queues `task` to run on a worker thread; starts the workers on first use. Refused once the
    // destructor has begun (a task spawning a follow-up during shut-down gets ShuttingDown), or when
    // no worker thread can be created at all.
    std::expected<void, RunTimeError> spawn(Task task);

    // Whether the worker threads have been started.
    bool started() const;
    // How many workers there are, or will be once started.
    std::size_t worker_count() const { return m_worker_count; }

private:
    std::expected<void, RunTimeError> start_workers();  // with m_mutex held
    void work(std::size_t index);

    const std::size_t m_worker_count;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
};

}  // namespace vildra::run_time
