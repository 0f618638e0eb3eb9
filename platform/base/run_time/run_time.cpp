// The multi-threaded run time on which the application runs detached background tasks.
#include "platform/base/run_time/run_time.hpp"

#include <exception>
#include <system_error>

#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/standard_error.hpp"
#include "platform/base/run_time/thread_name.hpp"

namespace vildra::run_time {

namespace {

[[noreturn]] void end_after_escaped_exception(std::string_view what)
{
    write_to_standard_error("task on thread '" + current_thread_name() +
                            "' ended by an uncaught exception: " + std::string(what) + "\n");
    exit_process(101);
}

void run_task(Task& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        end_after_escaped_exception(e.what());
    } catch (...) {
        end_after_escaped_exception("an exception of unknown type");
    }
}

}  // namespace

RunTime::RunTime(std::size_t max_workers) : m_max_workers(max_workers == 0 ? kDefaultMaxWorkers : max_workers) { }

RunTime::~RunTime()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // No worker is added once m_stopping is set, so the list no longer changes.
    for (auto& worker : m_workers)
        worker.join();
}

std::expected<void, RunTimeError> RunTime::spawn(Task task)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return std::unexpected(RunTimeError{RunTimeErrorCode::ShuttingDown, "the run time is shutting down"});
        // Busy workers are not counted on: one may be waiting for the very task being spawned.
        if (m_queue.size() + 1 > m_idle && m_workers.size() < m_max_workers) {
            auto started = start_worker();
            if (!started && m_workers.empty())
                return started;
            // Otherwise the existing workers take the task in turn.
        }
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
    return {};
}

bool RunTime::started() const
{
    const std::lock_guard lock(m_mutex);
    return !m_workers.empty();
}

std::size_t RunTime::worker_count() const
{
    const std::lock_guard lock(m_mutex);
    return m_workers.size();
}

std::size_t RunTime::idle_worker_count() const
{
    const std::lock_guard lock(m_mutex);
    return m_idle;
}

std::expected<void, RunTimeError> RunTime::start_worker()
{
    const std::size_t index = m_workers.size();
    try {
        m_workers.emplace_back([this, index] { work(index); });
    } catch (const std::system_error& e) {
        return std::unexpected(
            RunTimeError{RunTimeErrorCode::ThreadCreation,
                         "unable to start a worker thread: " + os_error_description(e.code().value())});
    }
    // Idle from the start: it takes a task as soon as it runs.
    ++m_idle;
    return {};
}

void RunTime::work(std::size_t index)
{
    set_current_thread_name("rt-worker-" + std::to_string(index));
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty())
            return;
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        run_task(task);
        // The task's captures are released before the worker counts as idle again.
        task = nullptr;
        lock.lock();
        ++m_idle;
    }
}

}  // namespace vildra::run_time
