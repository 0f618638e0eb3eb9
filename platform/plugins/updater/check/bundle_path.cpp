// The bundle rule: the executable's folder, or the bundle two levels up, and only with the marker.
#include "platform/plugins/updater/check/bundle_path.hpp"

#include <system_error>

namespace vildra::updater {

// Only the executable's own folder is checked for the marker, even when the result is two levels
// higher; e.g. /Apps/X.app/Contents/MacOS/x with the marker in MacOS yields /Apps/X.app.
[[nodiscard]] std::expected<std::filesystem::path, UpdaterError> bundle_path_for(
    const std::filesystem::path& executable)
{
    const std::filesystem::path folder = executable.parent_path();
    std::error_code error;
    // A failed status query leaves is_regular_file false, so an unreadable folder reports NoBundle
    // just like a missing marker.
    if (!std::filesystem::is_regular_file(folder / kBundleMarker, error))
        return updater_error(UpdaterErrorCode::NoBundle,
                             "the folder " + folder.string() +
                                 " of the executable is no application bundle: it holds no " +
                                 std::string(kBundleMarker));
    if (folder.string().find("Contents/MacOS") != std::string::npos)
        return folder.parent_path().parent_path();
    return folder;
}

[[nodiscard]] std::expected<std::filesystem::path, UpdaterError> current_executable()
{
    std::error_code error;
    // Any failure to read the link becomes NoBundle with the system's message.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return updater_error(UpdaterErrorCode::NoBundle,
                             "the executable's path cannot be determined: " + error.message());
    return path;
}

}  // namespace vildra::updater
