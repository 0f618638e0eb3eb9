// The multi-threaded run time on which the application runs detached background tasks.
#include "platform/base/run_time/run_time.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/standard_error.hpp"
#include "platform/base/run_time/thread_name.hpp"

namespace vildra::run_time {

namespace {

std::size_t default_worker_count()
{
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

[[noreturn]] void end_after_escaped_exception(std::string_view what)
{
    write_to_standard_error("task on thread '" + current_thread_name() + "' ended by an uncaught exception: " +
                            std::string(what) + "\n");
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

RunTime::RunTime(std::size_t worker_count)
    : m_worker_count(worker_count == 0 ? default_worker_count() : worker_count)
{
}

RunTime::~RunTime()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

std::expected<void, RunTimeError> RunTime::spawn(Task task)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return std::unexpected(RunTimeError{RunTimeErrorCode::ShuttingDown, "the run time is shutting down"});
        if (m_workers.empty()) {
            if (auto started = start_workers(); !started)
                return started;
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

std::expected<void, RunTimeError> RunTime::start_workers()
{
    m_workers.reserve(m_worker_count);
    for (std::size_t i = 0; i < m_worker_count; ++i) {
        try {
            m_workers.emplace_back([this, i] { work(i); });
        } catch (const std::system_error& e) {
            // Fewer workers still run every task; none at all cannot.
            if (m_workers.empty())
                return std::unexpected(RunTimeError{RunTimeErrorCode::ThreadCreation,
                                                    "unable to start a worker thread: " +
                                                        os_error_description(e.code().value())});
            break;
        }
    }
    return {};
}

void RunTime::work(std::size_t index)
{
    set_current_thread_name("rt-worker-" + std::to_string(index));
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        run_task(task);
    }
}

}  // namespace vildra::run_time
