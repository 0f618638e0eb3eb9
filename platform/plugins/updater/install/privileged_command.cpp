// Composes the shell command that replaces the bundle with administrator rights.
#include <string>

#include "platform/plugins/updater/install/install_bundle.hpp"

namespace vildra::updater {

std::string shell_single_quote(const std::filesystem::path& path)
{
    const std::string& text = path.native();
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string privileged_replace_command(const std::filesystem::path& bundle,
                                       const std::filesystem::path& extraction,
                                       const std::filesystem::path& aside)
{
    const std::string b = shell_single_quote(bundle);
    const std::string e = shell_single_quote(extraction);
    const std::string a = shell_single_quote(aside);
    // The old bundle is only ever renamed until the new one is in place, so a failure at any step
    // leaves it launchable. mkdir claims the aside name (failing when another process holds it);
    // renaming a folder onto that empty folder replaces it. -T keeps mv from moving a folder *into*
    // an existing one. A failed cross-file-system move may leave a partial copy at the bundle path,
    // which is cleared before the old bundle goes back.
    std::string command;
    command += "mkdir -- " + a + " || exit 1\n";
    command += "mv -f -T -- " + b + " " + a + " || { rmdir -- " + a + "; exit 1; }\n";
    command += "if mv -f -T -- " + e + " " + b + "; then rm -rf -- " + a + "; exit 0; fi\n";
    command += "rm -rf -- " + b + "\n";
    command += "mv -f -T -- " + a + " " + b + "\n";
    command += "exit 1\n";
    return command;
}

}  // namespace vildra::updater
