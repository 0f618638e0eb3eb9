// Replaces the application bundle on disk with an update package's contents, never losing the old one.
//
// The installation creates two private temporary folders (a backup folder, then an extraction folder)
// beside the bundle, in its parent folder, so that every rename stays on one file system; only when that
// parent is not writable are they created in the temporary folder instead. The package is extracted into
// the extraction folder, the bundle is renamed aside into the backup folder ("current_app"), and the
// extraction folder is renamed to the bundle path. When the bundle may not be moved with the user's own
// rights, a privileged shell command does the replacement (through `InstallSeams::run_privileged`).
// Whatever fails after the old bundle was moved, the old bundle is put back at the bundle path. Both
// temporary folders are removed on every exit.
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

    static FileOperations system();
};

// What the installation needs from the world around it.
struct InstallSeams {
    // Unpacks the package into the (existing, empty) extraction folder; the text describes a failure.
    std::function<std::expected<void, std::string>(std::span<const std::uint8_t> package,
                                                   const std::filesystem::path& extraction)>
        extract;
    // Runs the composed shell command with administrator rights and waits for it; success only when
    // the command ended with status 0. The plugin hands run_pkexec_shell to the main thread here.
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

// Installs `package` as the bundle at `bundle` (a folder). On success the bundle path holds the
// package's contents and has a fresh modification time. On failure the old bundle is at the bundle
// path, as it was (see InstallErrorCode for the one exception, which the message explains).
std::expected<void, InstallError> install_bundle(std::span<const std::uint8_t> package,
                                                 const std::filesystem::path& bundle,
                                                 const InstallSeams& seams);

// The path as one shell word: in single quotes, every single quote written as '\''.
std::string shell_single_quote(const std::filesystem::path& path);

// The shell command of the privileged replacement: creates `aside` (a free sibling name of the bundle;
// the command fails when it is taken), moves the bundle there, moves `extraction` to the bundle path,
// and removes the old bundle only once that succeeded; when the new bundle cannot be moved into place,
// the old one is moved back and the command exits with status 1. Pure: the paths should be absolute.
std::string privileged_replace_command(const std::filesystem::path& bundle,
                                       const std::filesystem::path& extraction,
                                       const std::filesystem::path& aside);

// Runs `pkexec /bin/sh -c COMMAND` (polkit asks for an administrator's credentials) and waits for it.
// Success when it ended with status 0; otherwise a text naming the status (pkexec answers 126 when the
// user dismissed the prompt, 127 when authorization was refused or failed) or why pkexec could not be
// started. Blocks the calling thread until the command ends.
std::expected<void, std::string> run_pkexec_shell(const std::string& command);

}  // namespace vildra::updater
