// An open file descriptor owned by one holder.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vildra::posix {

// An open file descriptor, closed when dropped. Move-only; -1 means none.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) { }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

    // Closes now; the error close(2) reported (it can report a delayed write error), else none.
    // Closing nothing succeeds. After EINTR Linux has closed the descriptor all the same and nothing
    // was lost, so that counts as success.
    [[nodiscard]] std::error_code close() noexcept
    {
        const int fd = std::exchange(m_fd, -1);
        if (fd < 0 || ::close(fd) == 0 || errno == EINTR)
            return {};
        return {errno, std::system_category()};
    }

private:
    void reset() noexcept
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

    int m_fd = -1;
};

}  // namespace vildra::posix
