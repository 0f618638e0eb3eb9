// The real file-system operations the installation performs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/plugins/updater/install/install_bundle.hpp"

namespace vildra::updater {

// Each member wraps one call and turns its failure into an error_code built from errno; an empty
// error_code means success.
FileOperations FileOperations::system()
{
    FileOperations files;
    files.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        // POSIX rename replaces an existing destination file or empty directory in one step.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    files.remove_all = [](const std::filesystem::path& path) {
        std::error_code error;
        // The error_code overload does not throw; the error it fills is returned as it is.
        std::filesystem::remove_all(path, error);
        return error;
    };
    files.mkdir = [](const std::filesystem::path& path, mode_t mode) {
        // The process umask still removes bits from mode.
        if (::mkdir(path.c_str(), mode) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    files.exchange = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        // RENAME_EXCHANGE swaps two paths that must both exist, in one step, so neither name is
        // ever missing. renameat2 is Linux-only, and AT_FDCWD resolves relative paths against the
        // working directory.
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    // W_OK tests write permission on the path itself, so a read-only file system or a denied
    // directory shows up here before any rename is tried.
    files.check_writable = [](const std::filesystem::path& path) {
        // The effective ids, as the kernel uses them for the rename itself.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    return files;
}

}  // namespace vildra::updater
