// Where the running application's bundle is, found from the executable's path.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/plugins/updater/check/updater_error.hpp"

namespace vildra::updater {

// The file our packaging writes into a bundle folder beside the executable.
inline constexpr std::string_view kBundleMarker = ".vildra-bundle";

// The folder holding `executable`, or the folder two levels above it when that folder's path contains
// "Contents/MacOS". The folder holding the executable must also hold kBundleMarker: without it (an
// executable in /usr/bin or a build folder) there is no bundle to replace.
[[nodiscard]] std::expected<std::filesystem::path, UpdaterError> bundle_path_for(
    const std::filesystem::path& executable);

// The running process's executable, from /proc/self/exe.
[[nodiscard]] std::expected<std::filesystem::path, UpdaterError> current_executable();

}  // namespace vildra::updater
