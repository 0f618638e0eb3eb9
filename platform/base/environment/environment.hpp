// What the process is given to read: its environment variables and the user database.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vildra::environment {

// The two questions the folder rules and the proxy choice ask. Environment::system() answers them
// from the running process; a test may answer them from a table instead.
struct Environment {
    // The variable's value when it is set (an empty value counts as set), nothing when it is not.
    std::function<std::optional<std::string>(const std::string& name)> variable;
    // The home directory recorded in the user database for the process's real user id, when there is
    // an entry for it (its home may be empty).
    std::function<std::optional<std::string>()> user_database_home;

    // getenv(3), and getpwuid_r(3) for getuid(2).
    static Environment system();
};

}  // namespace vildra::environment
