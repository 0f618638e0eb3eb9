// Replaces the application bundle on disk with an update package's contents, never losing the old one.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/run_time/os_error.hpp"
#include "platform/plugins/updater/install/run_command.hpp"

namespace vildra::updater {

namespace {

constexpr std::string_view kBackupPrefix = ".vildra-backup-";
constexpr std::string_view kUpdatePrefix = ".vildra-update-";
constexpr std::string_view kAsidePrefix = ".vildra-old-";
constexpr std::string_view kBackupName = "current_app";
constexpr std::string_view kNameAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;
// Each draw of 62^6 names is all but certain to be free; the bound only ends a broken random source.
constexpr int kNameAttempts = 100;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr const char* kPrivilegedFailure = "Failed to move the new app into place";

std::unexpected<InstallError> fail(InstallErrorCode code, std::string message)
{
    return std::unexpected(InstallError{code, std::move(message)});
}

std::string describe(const std::error_code& error)
{
    return run_time::os_error_description(error.value());
}

bool is_permission_denied(const std::error_code& error)
{
    return error.value() == EACCES || error.value() == EPERM;
}

std::string random_suffix(const std::function<std::uint32_t()>& random)
{
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        suffix += kNameAlphabet[random() % kNameAlphabet.size()];
    return suffix;
}

// Creates a folder only this user may enter, named `prefix` and a random suffix, in `where`; a taken
// name is drawn again.
std::expected<std::filesystem::path, std::error_code> create_private_folder(const InstallSeams& seams,
                                                                          const std::filesystem::path& where,
                                                                          std::string_view prefix)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto path = where / (std::string(prefix) + random_suffix(seams.random));
        const std::error_code error = seams.files.mkdir(path, kPrivateFolderMode);
        if (!error)
            return path;
        if (error.value() != EEXIST)
            return std::unexpected(error);
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

// A sibling name of the bundle that nothing holds yet. The privileged command claims it with mkdir,
// so a name taken in the meantime makes the command fail rather than overwrite anything.
std::filesystem::path free_sibling(const std::filesystem::path& bundle, const InstallSeams& seams)
{
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        candidate = bundle.parent_path() / (std::string(kAsidePrefix) + random_suffix(seams.random));
        std::error_code error;
        if (std::filesystem::symlink_status(candidate, error).type() == std::filesystem::file_type::not_found)
            break;
    }
    return candidate;
}

// Removes the temporary folders when the installation ends, however it ends, except a folder that was
// let go of because it still holds the only copy of the old bundle.
class TemporaryFolders {
public:
    explicit TemporaryFolders(const FileOperations& files) : m_files(files) {}
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;
    ~TemporaryFolders()
    {
        // Nothing can be done here about a folder that will not go; the outcome stands as it is.
        for (const auto& path : m_paths)
            m_files.remove_all(path);
    }

    void add(std::filesystem::path path) { m_paths.push_back(std::move(path)); }
    void let_go(const std::filesystem::path& path) { std::erase(m_paths, path); }

private:
    const FileOperations& m_files;
    std::vector<std::filesystem::path> m_paths;
};

// The bundle path made absolute (the privileged command may run in another folder) and without a
// final separator, so that its parent is the folder that holds it.
std::filesystem::path normalised_bundle(const std::filesystem::path& bundle)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(bundle, error);
    if (error)
        path = bundle;
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

// The new bundle's folder takes the old one's permission bits: the extraction folder was made private,
// and the archive does not carry the bundle folder's own mode.
void take_permissions(const std::filesystem::path& extraction, const std::filesystem::path& bundle)
{
    std::error_code error;
    const auto status = std::filesystem::status(bundle, error);
    if (error || status.type() != std::filesystem::file_type::directory)
        return;
    std::filesystem::permissions(extraction, status.permissions(), error);
}

// Gives the bundle a fresh modification time; the outcome does not matter.
void touch(const std::filesystem::path& bundle)
{
    // An absolute path never reads as an option; a relative one is kept from doing so.
    std::string argument = bundle.native();
    if (!argument.empty() && argument.front() == '-')
        argument = "./" + argument;
    (void)run_and_wait({"touch", argument});
}

std::expected<void, InstallError> replace_directly(const std::filesystem::path& bundle,
                                                   const std::filesystem::path& extraction,
                                                   const std::filesystem::path& backup_folder,
                                                   const std::filesystem::path& backup_path,
                                                   const InstallSeams& seams, TemporaryFolders& folders)
{
    std::error_code error;
    std::error_code exists_error;
    if (std::filesystem::symlink_status(bundle, exists_error).type() != std::filesystem::file_type::not_found)
        error = seams.files.remove_all(bundle);
    if (!error)
        error = seams.files.rename(extraction, bundle);
    if (!error)
        return {};

    std::string message = "Failed to move the new app into place: " + describe(error);
    const std::error_code restore_error = seams.files.rename(backup_path, bundle);
    if (!restore_error)
        return fail(InstallErrorCode::Replace, message + "; the old app was put back");
    folders.let_go(backup_folder);
    return fail(InstallErrorCode::Replace, message + "; the old app could not be put back (" +
                                               describe(restore_error) + ") and was kept at " +
                                               backup_path.native());
}

std::expected<void, InstallError> replace_privileged(const std::filesystem::path& bundle,
                                                     const std::filesystem::path& extraction,
                                                     const InstallSeams& seams)
{
    if (!seams.run_privileged)
        return fail(InstallErrorCode::PermissionDenied, kPrivilegedFailure);
    const std::string command = privileged_replace_command(bundle, extraction, free_sibling(bundle, seams));
    if (!seams.run_privileged(command))
        return fail(InstallErrorCode::PermissionDenied, kPrivilegedFailure);
    return {};
}

}  // namespace

std::expected<void, InstallError> install_bundle(std::span<const std::uint8_t> package,
                                                 const std::filesystem::path& bundle_path,
                                                 const InstallSeams& seams)
{
    const std::filesystem::path bundle = normalised_bundle(bundle_path);
    TemporaryFolders folders(seams.files);

    // Beside the bundle, every rename stays on its file system. A parent the user may not write
    // sends the folders to the temporary folder, and the privileged command (whose mv copies across
    // file systems when it must) does the moving.
    bool beside = true;
    auto backup_folder = create_private_folder(seams, bundle.parent_path(), kBackupPrefix);
    if (!backup_folder && is_permission_denied(backup_folder.error())) {
        beside = false;
        std::error_code error;
        std::filesystem::path temp = std::filesystem::absolute(seams.temp_folder, error);
        if (error)
            temp = seams.temp_folder;
        backup_folder = create_private_folder(seams, temp, kBackupPrefix);
    }
    if (!backup_folder)
        return fail(InstallErrorCode::TempFolder,
                    "Failed to create the backup folder: " + describe(backup_folder.error()));
    folders.add(*backup_folder);

    auto extraction = create_private_folder(seams, backup_folder->parent_path(), kUpdatePrefix);
    if (!extraction)
        return fail(InstallErrorCode::TempFolder,
                    "Failed to create the extraction folder: " + describe(extraction.error()));
    folders.add(*extraction);

    if (!seams.extract)
        return fail(InstallErrorCode::Extract, "no way to extract the package was given");
    if (auto extracted = seams.extract(package, *extraction); !extracted)
        return fail(InstallErrorCode::Extract, extracted.error());
    take_permissions(*extraction, bundle);

    const std::filesystem::path backup_path = *backup_folder / kBackupName;
    bool privileged = !beside;
    if (beside) {
        const std::error_code error = seams.files.rename(bundle, backup_path);
        if (error && !is_permission_denied(error))
            return fail(InstallErrorCode::MoveAside, "Failed to move the app aside: " + describe(error));
        privileged = static_cast<bool>(error);
    }

    auto replaced = privileged ? replace_privileged(bundle, *extraction, seams)
                               : replace_directly(bundle, *extraction, *backup_folder, backup_path, seams, folders);
    if (!replaced)
        return replaced;

    touch(bundle);
    return {};
}

}  // namespace vildra::updater
