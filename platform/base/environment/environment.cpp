// What the process is given to read: its environment variables and the user database.
#include "platform/base/environment/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vildra::environment {

namespace {

std::optional<std::string> process_variable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Looks up the real user id's entry with getpwuid_r, starting from the size sysconf suggests (1024
// when it gives none) and doubling the buffer on ERANGE while it is under 1 MiB; an ERANGE at that
// size returns nothing, like any other failure.
std::optional<std::string> real_user_home()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A missing entry (no error but no result) and a null home both give nothing; an empty
        // home is still returned.
        if (error != 0 || !found || !found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

}  // namespace

Environment Environment::system()
{
    // Each call asks the process afresh; nothing is cached.
    return Environment{.variable = process_variable, .user_database_home = real_user_home};
}

}  // namespace vildra::environment
