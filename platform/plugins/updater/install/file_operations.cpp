// The real file-system operations the installation performs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/plugins/updater/install/install_bundle.hpp"

namespace vildra::updater {

FileOperations FileOperations::system()
{
    FileOperations files;
    files.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    files.remove_all = [](const std::filesystem::path& path) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        return error;
    };
    files.mkdir = [](const std::filesystem::path& path, mode_t mode) {
        if (::mkdir(path.c_str(), mode) != 0)
            return std::error_code(errno, std::system_category());
        return std::error_code();
    };
    return files;
}

}  // namespace vildra::updater
