// Runs a body on a new named thread with a chosen stack size and waits for its result.
#include "platform/base/fatal/named_thread.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "platform/base/fatal/fatal.hpp"
#include "platform/base/fatal/thread_hand_off.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/thread_name.hpp"

namespace vildra::fatal {

namespace {

enum class Outcome { Running, Completed, Failed };

// Shared by the waiting thread and the body's thread; each holds a reference, so a parked thread
// keeps it alive after the waiting call has returned.
struct Run {
    std::string name;
    std::move_only_function<void()> body;
    std::mutex mutex;
    std::condition_variable changed;
    Outcome outcome = Outcome::Running;

    void finish(Outcome how)
    {
        const std::lock_guard lock(mutex);
        outcome = how;
        changed.notify_all();
    }
};

// The run whose body the calling thread executes, if any. Each body thread sets its own for the time
// of the body; no other thread reads it.
thread_local Run* t_current_run = nullptr;

class ThreadAttributes {
public:
    ThreadAttributes() { m_error = pthread_attr_init(&m_attr); }
    ~ThreadAttributes()
    {
        if (m_error == 0)
            pthread_attr_destroy(&m_attr);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    int init_error() const { return m_error; }
    pthread_attr_t* get() { return &m_attr; }

private:
    pthread_attr_t m_attr{};
    int m_error = 0;
};

void* thread_entry(void* argument)
{
    std::unique_ptr<std::shared_ptr<Run>> handed(static_cast<std::shared_ptr<Run>*>(argument));
    const std::shared_ptr<Run> run = std::move(*handed);
    handed.reset();
    run_time::set_current_thread_name(run->name);
    t_current_run = run.get();
    try {
        run->body();
    } catch (const std::exception& e) {
        fatal_error(std::string("the thread's body ended by an uncaught exception: ") + e.what());
    } catch (...) {
        fatal_error("the thread's body ended by an uncaught exception of unknown type");
    }
    t_current_run = nullptr;
    // The body and what it captured go while the waiting thread still waits.
    run->body = nullptr;
    run->finish(Outcome::Completed);
    return nullptr;
}

ThreadError creation_error(int error)
{
    return ThreadError{ThreadErrorCode::CouldNotCreate, error, run_time::os_error_description(error)};
}

}  // namespace

namespace detail {

void hand_off_if_on_named_thread()
{
    Run* run = t_current_run;
    if (!run)
        return;
    run->finish(Outcome::Failed);
    // Nothing of this thread may run again: its stack holds the failed body's half-built state.
    for (;;)
        ::pause();
}

[[nodiscard]] std::expected<void, ThreadError> run_body_on_named_thread(std::string name, std::size_t stack_bytes,
                                                                        std::move_only_function<void()> body)
{
    if (name.empty() || name.size() > run_time::kMaxThreadNameBytes || name.find('\0') != std::string::npos)
        return std::unexpected(ThreadError{ThreadErrorCode::InvalidName, 0,
                                           "thread name \"" + name +
                                               "\" is empty, longer than 15 bytes "
                                               "or holds a NUL byte"});

    ThreadAttributes attributes;
    if (attributes.init_error() != 0)
        return std::unexpected(creation_error(attributes.init_error()));
    if (const int error = pthread_attr_setstacksize(attributes.get(), stack_bytes); error != 0)
        return std::unexpected(creation_error(error));

    auto run = std::make_shared<Run>();
    run->name = std::move(name);
    run->body = std::move(body);

    auto handed = std::make_unique<std::shared_ptr<Run>>(run);
    pthread_t thread{};
    if (const int error = pthread_create(&thread, attributes.get(), thread_entry, handed.get()); error != 0)
        return std::unexpected(creation_error(error));
    handed.release();  // the new thread owns it now

    Outcome outcome = Outcome::Running;
    {
        std::unique_lock lock(run->mutex);
        run->changed.wait(lock, [&] { return run->outcome != Outcome::Running; });
        outcome = run->outcome;
    }
    if (outcome == Outcome::Failed) {
        pthread_detach(thread);
        return std::unexpected(ThreadError{ThreadErrorCode::BodyFailed, 0, "the thread's body failed fatally"});
    }
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace detail

}  // namespace vildra::fatal
