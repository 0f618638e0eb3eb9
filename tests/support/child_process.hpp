// Runs test code in a forked child and collects its exit status and both output streams.
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vildra::testing {

struct ChildResult {
    bool exited = false;  // ended through exit/_exit (else by a signal, or timed out)
    int status = -1;      // exit status when `exited`
    int signal = 0;       // terminating signal when killed
    bool timed_out = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Forks; the child runs `body` with its standard output and error on pipes and _exits with 0 when
// `body` returns. The child is killed when it has not ended within `limit`.
inline ChildResult run_in_child(const std::function<void()>& body,
                                std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        body();
        _exit(0);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    ChildResult result;
    std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (open_pipes > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);

    int wait_status = 0;
    // The pipes close when the child ends or hands them on; a child that closed them early is
    // still bounded by the deadline.
    for (;;) {
        const pid_t done = waitpid(pid, &wait_status, result.timed_out ? 0 : WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return result;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        } else if (done == 0) {
            usleep(1000);
        }
    }
    if (WIFEXITED(wait_status)) {
        result.exited = !result.timed_out;
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    return result;
}

}  // namespace vildra::testing
