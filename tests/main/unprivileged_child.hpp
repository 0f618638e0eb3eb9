// Runs this test program again under another user id (root ignores mode bits, and root's user-database
// entry always exists), with an environment of the test's choosing; a hook of the program's own reads
// the environment and does the work instead of running the tests.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace vildra::desktop::testing {

// The user without a home of its own that Debian keeps for unprivileged work.
inline constexpr uid_t kNobody = 65534;
// A user id that the user database has no entry for.
inline constexpr uid_t kUnknownUser = 54321;

// The program under test again, run through `setpriv` as `uid` (group the same number, no
// supplementary groups) with exactly `environment`. Only root can change its user id; callers skip
// otherwise.
inline vildra::testing::ChildResult run_self_as(uid_t uid, const std::map<std::string, std::string>& environment)
{
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string id = std::to_string(uid);
    std::vector<std::string> arguments = {"setpriv",
                                          "--reuid=" + id,
                                          "--regid=" + id,
                                          "--clear-groups",
                                          "--",
                                          std::string(self, static_cast<std::size_t>(length))};
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    return vildra::testing::run_in_child([&] {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        ::execve("/usr/bin/setpriv", argv.data(), envp.data());
        ::_exit(127);
    });
}

}  // namespace vildra::desktop::testing
