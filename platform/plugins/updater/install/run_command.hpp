// Starts a program found on PATH with its arguments and waits for it to end.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vildra::updater {

// Runs `argv[0]`, looked up on PATH as execvp(3) does, with `argv` as its arguments and this process's
// environment, and waits for it. The program's exit status when it ended by exiting; otherwise a text
// saying why it could not be started or which signal ended it.
std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv);

}  // namespace vildra::updater
