// Starts a program found on PATH with its arguments, and waits for it to end.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace vildra::updater {

// Starts `argv[0]`, looked up on PATH as execvp(3) does, with `argv` as its arguments and this
// process's environment. The child's process id; otherwise a text saying why it could not be started.
[[nodiscard]] std::expected<pid_t, std::string> start_program(const std::vector<std::string>& argv);

// What a wait status of `program` says: its exit status when it ended by exiting; otherwise a text
// naming the signal that ended it.
[[nodiscard]] std::expected<int, std::string> exit_status_of(const std::string& program, int wait_status);

// start_program, then waits for the program on the calling thread.
[[nodiscard]] std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv);

}  // namespace vildra::updater
