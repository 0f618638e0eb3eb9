// Runs a shell command with administrator rights through polkit's pkexec.
#include <string>

#include "platform/plugins/updater/install/install_bundle.hpp"
#include "platform/plugins/updater/install/run_command.hpp"

namespace vildra::updater {

std::expected<void, std::string> run_pkexec_shell(const std::string& command)
{
    // The command travels as one argument vector element straight to /bin/sh, so it is quoted once,
    // for that shell, and needs no further escaping on the way.
    auto status = run_and_wait({"pkexec", "/bin/sh", "-c", command});
    if (!status)
        return std::unexpected(status.error());
    if (*status == 0)
        return {};
    if (*status == 126)
        return std::unexpected(std::string("the administrator prompt was dismissed (status 126)"));
    if (*status == 127)
        return std::unexpected(std::string("administrator rights were not granted (status 127)"));
    return std::unexpected("the privileged command failed with status " + std::to_string(*status));
}

}  // namespace vildra::updater
