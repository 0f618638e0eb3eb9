// The names by which threads are told apart in reports: the main thread's, and the calling thread's.
#include "platform/base/run_time/thread_name.hpp"

#include <array>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/base/posix/unique_fd.hpp"

namespace vildra::run_time {

namespace {

// The main thread's name as the kernel keeps it; /proc/self names the thread group's leader.
std::string main_thread_kernel_name()
{
    const posix::UniqueFd fd(::open("/proc/self/comm", O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return {};
    std::array<char, 64> buffer{};
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got <= 0)
        return {};
    std::string name(buffer.data(), static_cast<std::size_t>(got));
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

}  // namespace

bool is_main_thread() { return ::gettid() == ::getpid(); }

std::string current_thread_name()
{
    if (is_main_thread())
        return std::string(kMainThreadName);
    std::array<char, kMaxThreadNameBytes + 1> buffer{};
    if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0 || buffer[0] == '\0')
        return std::string(kUnnamedThreadName);
    std::string name(buffer.data());
    if (name == main_thread_kernel_name())
        return std::string(kUnnamedThreadName);
    return name;
}

bool set_current_thread_name(std::string_view name)
{
    if (name.empty() || name.size() > kMaxThreadNameBytes || name.find('\0') != std::string_view::npos)
        return false;
    const std::string terminated(name);
    return pthread_setname_np(pthread_self(), terminated.c_str()) == 0;
}

}  // namespace vildra::run_time
