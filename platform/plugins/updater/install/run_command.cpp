// Starts a program found on PATH with its arguments, and waits for it to end.
#include "platform/plugins/updater/install/run_command.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/base/run_time/os_error.hpp"

// Starts a program found through PATH with posix_spawnp, passing this process's environment.
// start_program builds the argument array and returns the child's pid; run_and_wait waits for that
// pid, and exit_status_of turns the wait status into an exit code or a text naming the signal.
extern char** environ;

namespace vildra::updater {

[[nodiscard]] std::expected<pid_t, std::string> start_program(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return std::unexpected(std::string("no program to run"));
    std::vector<char*> arguments;
    // The pointers borrow the strings' buffers, so argv must outlive the spawn; the extra slot
    // holds the null that ends the array.
    arguments.reserve(argv.size() + 1);
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns the error number itself rather than setting errno.
    const int spawned = posix_spawnp(&pid, arguments[0], nullptr, nullptr, arguments.data(), environ);
    if (spawned != 0)
        return std::unexpected("cannot start " + argv[0] + ": " + run_time::os_error_description(spawned));
    return pid;
}

[[nodiscard]] std::expected<int, std::string> exit_status_of(const std::string& program, int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return std::unexpected(program + " was ended by signal " + std::to_string(WTERMSIG(wait_status)));
    return std::unexpected(program + " ended in an unknown way");
}

[[nodiscard]] std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv)
{
    auto pid = start_program(argv);
    if (!pid)
        return std::unexpected(pid.error());
    int status = 0;
    // EINTR only means a signal came in, so the wait is repeated; any other error ends it.
    while (waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected("cannot wait for " + argv[0] + ": " + run_time::os_error_description(errno));
    }
    return exit_status_of(argv[0], status);
}

}  // namespace vildra::updater
