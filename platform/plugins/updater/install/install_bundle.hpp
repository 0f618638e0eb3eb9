// Replaces the application bundle on disk with an update package's contents, never losing the old one.
//
// The installation creates two private temporary folders (a backup folder, then an extraction folder)
// beside the bundle, in its parent folder, so that every rename stays on one file system; only when that
// parent is not writable are they created in the temporary folder instead. Each is locked for as long as
// the installation runs, so that the next installation can tell an abandoned folder (left by a process
// that died) from a live one, and removes the abandoned ones first. The package is extracted into the
// extraction folder and checked to be a bundle that can start; then the extraction folder and the bundle
// swap places in one step (renameat2 with RENAME_EXCHANGE), so that the bundle path holds the old bundle
// or the new one at every moment, and the old one, now at the extraction path, is removed. Only where the
// file system refuses the exchange is the bundle renamed aside into the backup folder ("current_app") and
// the extraction folder renamed to the bundle path, with the old bundle put back when that fails. When
// the bundle may not be replaced with the user's own rights, a privileged shell command does the
// replacement (through `InstallSeams::run_privileged`). Both temporary folders are removed on every exit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace vildra::updater {

enum class InstallErrorCode {
    TempFolder,        // a temporary folder could not be created
    Extract,           // the package could not be extracted; the bundle is untouched
    NotABundle,        // the package holds no bundle that can start (no marker or no executable); untouched
    MoveAside,         // the bundle could not be moved aside (other than permission denied); untouched
    Replace,           // the new bundle could not be put in place directly; the old one was put back
                       // (or, should even that fail, kept where the message says)
    PermissionDenied,  // the privileged replacement failed: "Failed to move the new app into place"
};

struct InstallError {
    InstallErrorCode code = InstallErrorCode::Replace;
    std::string message;
};

// The file-system operations the installation performs, each answering an empty error_code on success
// or the errno value as a system_category error_code. FileOperations::system() performs them for real;
// a test may replace one to inject a fault.
struct FileOperations {
    // rename(2).
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Removes the path and everything below it (symbolic links are removed, not followed). A path
    // that does not exist is no error.
    std::function<std::error_code(const std::filesystem::path& path)> remove_all;
    // mkdir(2) with the given mode (EEXIST when the name is taken).
    std::function<std::error_code(const std::filesystem::path& path, mode_t mode)> mkdir;
    // renameat2(2) with RENAME_EXCHANGE: both paths exist afterwards, each naming what the other did.
    std::function<std::error_code(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
    // Whether this process may change the folder itself (write access, as the kernel decides it for a
    // rename that moves the folder to another parent): an empty error_code when it may.
    std::function<std::error_code(const std::filesystem::path& path)> check_writable;

    static FileOperations system();
};

// What the installation needs from the world around it.
struct InstallSeams {
    // Unpacks the package into the (existing, empty) extraction folder; the text describes a failure.
    std::function<std::expected<void, std::string>(std::span<const std::uint8_t> package,
                                                   const std::filesystem::path& extraction)>
        extract;
    // Runs the composed shell command with administrator rights and waits for it; success only when
    // the command ended with status 0. The plugin starts it from the main thread (run_pkexec_shell)
    // and waits on the update task's thread while the main loop goes on.
    std::function<std::expected<void, std::string>(const std::string& command)> run_privileged;
    // The file operations (real by default).
    FileOperations files = FileOperations::system();
    // Where the temporary folders go when the bundle's parent folder is not writable: TMPDIR when
    // set, else "/tmp" (a relative value is taken relative to the current folder).
    std::filesystem::path temp_folder = default_temp_folder();
    // Random numbers for the temporary folders' names (the system's random source by default).
    std::function<std::uint32_t()> random = system_random();

    static std::filesystem::path default_temp_folder();
    static std::function<std::uint32_t()> system_random();
};

// What a bundle must hold to start and to be updated again: the executable, and the marker file beside it.
struct BundleLayout {
    // The executable's path inside the bundle (its file name, or "Contents/MacOS/" and the name).
    std::filesystem::path executable;
    // The marker file's name; it lies in the executable's folder.
    std::string marker;
};

// The prefixes of the temporary folders' names beside the bundle.
inline constexpr std::string_view kBackupPrefix = ".vildra-backup-";
inline constexpr std::string_view kUpdatePrefix = ".vildra-update-";

// Installs `package` as the bundle at `bundle` (a folder). The extracted package must hold the marker
// and an executable file at `layout`'s places, or nothing is replaced. On success the bundle path holds
// the package's contents and has a fresh modification time. On failure the old bundle is at the bundle
// path, as it was (see InstallErrorCode for the one exception, which the message explains). At every
// moment the bundle path holds either bundle, whole.
[[nodiscard]] std::expected<void, InstallError> install_bundle(std::span<const std::uint8_t> package,
                                                               const std::filesystem::path& bundle,
                                                               const BundleLayout& layout, const InstallSeams& seams);

// Removes the folders beside `bundle` whose names begin with kBackupPrefix or kUpdatePrefix and which
// no running installation holds locked: what an installation that was ended before it could clean up
// left behind. A folder that cannot be removed (another user's) stays.
void remove_abandoned_folders(const std::filesystem::path& bundle, const FileOperations& files);

// The path as one shell word: in single quotes, every single quote written as '\''.
std::string shell_single_quote(const std::filesystem::path& path);

// The shell command of the privileged replacement, run as root: claims `staging` (a free sibling name
// of the bundle; the command fails when it is taken) and moves `extraction` there (a copy when it lies
// on another file system), gives everything in it the bundle's owner and group, and exchanges it with
// the bundle in one step, then removes the old bundle from `staging`. Only where the file system
// refuses the exchange does it claim `aside`, move the bundle there, move the new one into place and
// remove the old one, putting the old one back when the new one cannot be moved. Exits with status 0
// when the new bundle is in place, 1 otherwise (the old bundle then in place, `extraction` untouched
// unless it was moved). Pure: the paths should be absolute.
std::string privileged_replace_command(const std::filesystem::path& bundle, const std::filesystem::path& extraction,
                                       const std::filesystem::path& staging, const std::filesystem::path& aside);

// The outcome of a finished `pkexec /bin/sh -c COMMAND`.
using PrivilegedOutcome = std::expected<void, std::string>;

// Starts `pkexec /bin/sh -c COMMAND` (polkit asks for an administrator's credentials) and returns at
// once. The main loop of GLib's default main context reports its end: `on_end` is called there, with
// success when it ended with status 0, otherwise a text naming the status (pkexec answers 126 when the
// user dismissed the prompt, 127 when authorization was refused or failed) or the signal. When pkexec
// cannot be started, `on_end` is called at once with the reason.
void start_pkexec_shell(const std::string& command, std::function<void(PrivilegedOutcome)> on_end);

// Runs the privileged command without keeping the main loop from running: `on_main_thread` runs the
// start on the main thread (as the administrator prompt needs), and the calling thread waits for the
// outcome that the main loop reports. When the caller is the main thread itself, it runs the default
// main context until the command has ended.
PrivilegedOutcome run_pkexec_shell(const std::string& command,
                                   const std::function<void(std::function<void()>)>& on_main_thread,
                                   bool caller_is_main_thread);

}  // namespace vildra::updater
