// The user's folders: home, temporary, configuration, data, cache and downloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/environment/environment.hpp"
#include "platform/base/folders/join_path.hpp"

namespace vildra::folders {

// HOME when it is set and not empty, taken unchanged; otherwise the home directory the user database
// records for the real user id, when there is an entry and its home is not empty; otherwise none.
std::optional<std::string> home_folder(
    const environment::Environment& environment = environment::Environment::system());

// TMPDIR when it is set, taken unchanged even when empty; otherwise "/tmp".
std::string temp_folder(const environment::Environment& environment = environment::Environment::system());

// The application's folder for configuration (XDG_CONFIG_HOME, else home/.config), data
// (XDG_DATA_HOME, else home/.local/share) and cache (XDG_CACHE_HOME, else home/.cache), with
// `identifier` joined on. The variable counts only when it holds an absolute path; without it and
// without a home folder there is none. Nothing is created or examined.
std::optional<std::string> config_folder(
    std::string_view identifier, const environment::Environment& environment = environment::Environment::system());
std::optional<std::string> data_folder(
    std::string_view identifier, const environment::Environment& environment = environment::Environment::system());
std::optional<std::string> cache_folder(
    std::string_view identifier, const environment::Environment& environment = environment::Environment::system());

// Where downloads are saved. With a home folder: the download folder named by the line
// XDG_DOWNLOAD_DIR="..." of the user's user-dirs.dirs (in the configuration base folder: XDG_CONFIG_HOME
// when absolute, else home/.config), whose value is "$HOME/..." or an absolute path, when it names a
// folder other than the home folder itself; otherwise home + "/Downloads". Without a home folder:
// temp_folder(). The folder is neither created nor examined; only user-dirs.dirs is read.
std::string downloads_folder(const environment::Environment& environment = environment::Environment::system());

// The download folder a user-dirs.dirs text names, with "$HOME" replaced by `home`; none when no
// usable XDG_DOWNLOAD_DIR line is there. Comment lines (first non-blank "#") and lines of other
// folders are skipped; of several XDG_DOWNLOAD_DIR lines the last usable one counts. Inside the
// double quotes a backslash takes the next character as it is.
std::optional<std::string> download_dir_from_user_dirs(std::string_view text, std::string_view home);

}  // namespace vildra::folders
