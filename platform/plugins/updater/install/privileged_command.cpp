// Composes the shell command that replaces the bundle with administrator rights.
#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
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

std::string privileged_replace_command(const std::filesystem::path& bundle, const std::filesystem::path& extraction,
                                       const std::filesystem::path& staging, const std::filesystem::path& aside)
{
    const std::string b = shell_single_quote(bundle);
    const std::string e = shell_single_quote(extraction);
    const std::string s = shell_single_quote(staging);
    const std::string a = shell_single_quote(aside);
    const std::string drop_staging = "rm -rf -- " + s;
    // mkdir claims a name (failing when another process holds it); renaming a folder onto that empty
    // folder replaces it, and -T keeps mv from moving a folder *into* an existing one. The new bundle
    // comes beside the old one first (a copy when the extraction lies on another file system), so
    // that the exchange stays on one file system. It takes the old bundle's owner and group before it
    // moves in: extracted by the user, it would otherwise hand a bundle that other users run to that
    // user. Debian's mv cannot exchange two folders; perl (always installed there) makes the
    // renameat2 system call itself and exits with its errno when the call fails.
    const std::string exchange = "perl -e 'syscall(" + std::to_string(SYS_renameat2) + ", " + std::to_string(AT_FDCWD) +
                                 ", $ARGV[0], " + std::to_string(AT_FDCWD) + ", $ARGV[1], " +
                                 std::to_string(RENAME_EXCHANGE) + ") == 0 or exit($! + 0)' -- " + s + " " + b;
    // Where the exchange is refused (the file system has none, or perl is missing: 126 or 127), two
    // renames do the replacement; the old bundle is only ever renamed until the new one is in place,
    // so a failure leaves it launchable.
    const std::string refused =
        std::to_string(EINVAL) + "|" + std::to_string(EOPNOTSUPP) + "|" + std::to_string(ENOSYS) + "|126|127";
    std::string command;
    command += "[ -d " + b + " ] || exit 1\n";
    command += "mkdir -- " + s + " || exit 1\n";
    command += "mv -f -T -- " + e + " " + s + " || { " + drop_staging + "; exit 1; }\n";
    command += "chown -R -h --reference=" + b + " -- " + s + " || { " + drop_staging + "; exit 1; }\n";
    command += exchange + "\n";
    command += "status=$?\n";
    command += "if [ \"$status\" -eq 0 ]; then " + drop_staging + "; exit 0; fi\n";
    command += "case $status in " + refused + ") ;; *) " + drop_staging + "; exit 1;; esac\n";
    command += "mkdir -- " + a + " || { " + drop_staging + "; exit 1; }\n";
    command += "mv -f -T -- " + b + " " + a + " || { rmdir -- " + a + "; " + drop_staging + "; exit 1; }\n";
    command += "if mv -f -T -- " + s + " " + b + "; then rm -rf -- " + a + "; exit 0; fi\n";
    command += "rm -rf -- " + b + "\n";
    command += "mv -f -T -- " + a + " " + b + "\n";
    command += drop_staging + "\n";
    command += "exit 1\n";
    return command;
}

}  // namespace vildra::updater
