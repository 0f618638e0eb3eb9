// The main-thread queue of the test backends: posted jobs wait until the test runs them, as a real
// backend's jobs wait for its loop, so no job ever runs inside the call that posts it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace vildra::testing {

class MainThreadQueue {
public:
    // Callable from any thread.
    void post(std::function<void()> job)
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }

    // Runs the waiting jobs in posting order on the calling thread, jobs they post included; returns how
    // many ran.
    int run_pending()
    {
        int ran = 0;
        while (auto job = take()) {
            job();
            ++ran;
        }
        return ran;
    }

private:
    std::function<void()> take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return {};
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return job;
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

}  // namespace vildra::testing
