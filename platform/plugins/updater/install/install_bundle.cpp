// Replaces the application bundle on disk with an update package's contents, never losing the old one.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/posix/unique_fd.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/plugins/updater/install/run_command.hpp"

namespace vildra::updater {

namespace {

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

std::string describe(const std::error_code& error) { return run_time::os_error_description(error.value()); }

bool is_permission_denied(const std::error_code& error) { return error.value() == EACCES || error.value() == EPERM; }

// The file system (or the kernel) does not do the exchange at all; the two renames must serve.
bool is_exchange_refused(const std::error_code& error)
{
    return error.value() == EINVAL || error.value() == EOPNOTSUPP || error.value() == ENOSYS;
}

// An advisory lock (flock) on a folder, held while the descriptor is open: it tells other
// installations that the folder is in use. Locks go with the process, so a folder whose owner died
// is never locked.
class FolderLock {
public:
    FolderLock() = default;
    // Opens the folder at `path` (never through a symbolic link) and locks it without waiting; an
    // empty lock when the folder cannot be opened or locked, busy() when another process holds it.
    static FolderLock try_lock(const std::filesystem::path& path)
    {
        FolderLock lock;
        posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            lock.m_busy = errno == EWOULDBLOCK;
        else
            lock.m_fd = std::move(fd);
        return lock;
    }

    bool held() const { return m_fd.valid(); }
    bool busy() const { return m_busy; }
    // Whether `path` still names the folder that is locked (and not one put there since).
    bool names(const std::filesystem::path& path) const
    {
        struct stat locked { };
        struct stat named { };
        return held() && ::fstat(m_fd.get(), &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
               locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
    }

private:
    posix::UniqueFd m_fd;
    bool m_busy = false;
};

struct PrivateFolder {
    std::filesystem::path path;
    FolderLock lock;
};

std::string random_suffix(const std::function<std::uint32_t()>& random)
{
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        suffix += kNameAlphabet[random() % kNameAlphabet.size()];
    return suffix;
}

// Creates a folder only this user may enter, named `prefix` and a random suffix, in `where`, and locks
// it; a taken name is drawn again. Should another installation have removed the new folder as
// abandoned before it was locked, another name is drawn too. A folder that cannot be locked at all
// (the file system has no locks) is used unlocked.
[[nodiscard]] std::expected<PrivateFolder, std::error_code> create_private_folder(const InstallSeams& seams,
                                                                                  const std::filesystem::path& where,
                                                                                  std::string_view prefix)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto path = where / (std::string(prefix) + random_suffix(seams.random));
        const std::error_code error = seams.files.mkdir(path, kPrivateFolderMode);
        if (error && error.value() != EEXIST)
            return std::unexpected(error);
        if (error)
            continue;
        FolderLock lock = FolderLock::try_lock(path);
        if (lock.held() && lock.names(path))
            return PrivateFolder{std::move(path), std::move(lock)};
        std::error_code type_error;
        if (!lock.held() && !lock.busy() && std::filesystem::is_directory(path, type_error))
            return PrivateFolder{std::move(path), FolderLock()};
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

// A sibling name of the bundle that nothing holds yet. The privileged command claims it with mkdir,
// so a name taken in the meantime makes the command fail rather than overwrite anything.
std::filesystem::path free_sibling(const std::filesystem::path& bundle, std::string_view prefix,
                                   const InstallSeams& seams)
{
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        candidate = bundle.parent_path() / (std::string(prefix) + random_suffix(seams.random));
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
    explicit TemporaryFolders(const FileOperations& files) : m_files(files) { }
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;
    ~TemporaryFolders()
    {
        // Nothing can be done here about a folder that will not go; the outcome stands as it is. The
        // locks are let go of only afterwards, so no other installation removes a folder half-way.
        for (const auto& path : m_paths)
            m_files.remove_all(path);
    }

    void add(PrivateFolder folder)
    {
        m_paths.push_back(std::move(folder.path));
        m_locks.push_back(std::move(folder.lock));
    }
    void let_go(const std::filesystem::path& path) { std::erase(m_paths, path); }

private:
    const FileOperations& m_files;
    std::vector<std::filesystem::path> m_paths;
    std::vector<FolderLock> m_locks;
};

// Whether the extracted package is a bundle that can start and be updated again: the executable is a
// file with an execute bit, and the marker lies beside it. A package with an extra folder level, an
// empty one, or one without either file fails here, before the old bundle is touched.
[[nodiscard]] std::expected<void, std::string> check_bundle(const std::filesystem::path& extraction,
                                                            const BundleLayout& layout)
{
    const std::string prefix = "the package is no application bundle: ";
    if (layout.executable.empty() || layout.executable.is_absolute())
        return std::unexpected(prefix + "the executable's place in it is unknown");
    const std::filesystem::path executable = extraction / layout.executable;
    std::error_code error;
    const auto status = std::filesystem::status(executable, error);
    constexpr auto kExecute =
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
    if (status.type() != std::filesystem::file_type::regular ||
        (status.permissions() & kExecute) == std::filesystem::perms::none)
        return std::unexpected(prefix + "it holds no executable file " + layout.executable.native());
    if (!std::filesystem::is_regular_file(executable.parent_path() / layout.marker, error))
        return std::unexpected(prefix + "it holds no " + layout.marker + " beside " + layout.executable.native());
    return {};
}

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

[[nodiscard]] std::expected<void, InstallError> replace_directly(const std::filesystem::path& bundle,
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
    return fail(InstallErrorCode::Replace, message + "; the old app could not be put back (" + describe(restore_error) +
                                               ") and was kept at " + backup_path.native());
}

[[nodiscard]] std::expected<void, InstallError> replace_privileged(const std::filesystem::path& bundle,
                                                                   const std::filesystem::path& extraction,
                                                                   const InstallSeams& seams)
{
    if (!seams.run_privileged)
        return fail(InstallErrorCode::PermissionDenied, kPrivilegedFailure);
    const std::string command = privileged_replace_command(
        bundle, extraction, free_sibling(bundle, kUpdatePrefix, seams), free_sibling(bundle, kBackupPrefix, seams));
    if (!seams.run_privileged(command))
        return fail(InstallErrorCode::PermissionDenied, kPrivilegedFailure);
    return {};
}

}  // namespace

void remove_abandoned_folders(const std::filesystem::path& bundle_path, const FileOperations& files)
{
    const std::filesystem::path bundle = normalised_bundle(bundle_path);
    std::error_code error;
    std::vector<std::filesystem::path> abandoned;
    for (const auto& entry : std::filesystem::directory_iterator(bundle.parent_path(), error)) {
        const std::string name = entry.path().filename().native();
        if (!name.starts_with(kBackupPrefix) && !name.starts_with(kUpdatePrefix))
            continue;
        std::error_code type_error;
        if (entry.symlink_status(type_error).type() == std::filesystem::file_type::directory)
            abandoned.push_back(entry.path());
    }
    for (const auto& path : abandoned) {
        // Held for the removal, so that an installation starting meanwhile cannot take the folder.
        const FolderLock lock = FolderLock::try_lock(path);
        if (lock.names(path))
            files.remove_all(path);
    }
}

[[nodiscard]] std::expected<void, InstallError> install_bundle(std::span<const std::uint8_t> package,
                                                               const std::filesystem::path& bundle_path,
                                                               const BundleLayout& layout, const InstallSeams& seams)
{
    const std::filesystem::path bundle = normalised_bundle(bundle_path);
    remove_abandoned_folders(bundle, seams.files);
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
    const std::filesystem::path backup = backup_folder->path;
    folders.add(std::move(*backup_folder));

    auto extraction_folder = create_private_folder(seams, backup.parent_path(), kUpdatePrefix);
    if (!extraction_folder)
        return fail(InstallErrorCode::TempFolder,
                    "Failed to create the extraction folder: " + describe(extraction_folder.error()));
    const std::filesystem::path extraction = extraction_folder->path;
    folders.add(std::move(*extraction_folder));

    if (!seams.extract)
        return fail(InstallErrorCode::Extract, "no way to extract the package was given");
    if (auto extracted = seams.extract(package, extraction); !extracted)
        return fail(InstallErrorCode::Extract, extracted.error());
    if (auto checked = check_bundle(extraction, layout); !checked)
        return fail(InstallErrorCode::NotABundle, checked.error());
    take_permissions(extraction, bundle);

    // The exchange leaves the user's own rights on the parent folder enough; the check asks for what
    // moving the bundle itself would need, so a bundle the user may not change (another user's) goes
    // to the administrator, as the old bundle could not be removed afterwards either.
    bool privileged = !beside;
    bool two_renames = false;
    if (beside) {
        std::error_code error = seams.files.check_writable(bundle);
        if (!error || !is_permission_denied(error))
            error = seams.files.exchange(extraction, bundle);
        if (error && is_exchange_refused(error))
            two_renames = true;
        else if (error && is_permission_denied(error))
            privileged = true;
        else if (error)
            return fail(InstallErrorCode::MoveAside, "Failed to swap the new app into place: " + describe(error));
        // Swapped: the extraction path holds the old bundle, removed with the temporary folders.
    }

    if (two_renames) {
        const std::filesystem::path backup_path = backup / kBackupName;
        const std::error_code error = seams.files.rename(bundle, backup_path);
        if (error && !is_permission_denied(error))
            return fail(InstallErrorCode::MoveAside, "Failed to move the app aside: " + describe(error));
        privileged = static_cast<bool>(error);
        if (!privileged) {
            if (auto replaced = replace_directly(bundle, extraction, backup, backup_path, seams, folders); !replaced)
                return replaced;
        }
    }
    if (privileged) {
        if (auto replaced = replace_privileged(bundle, extraction, seams); !replaced)
            return replaced;
    }

    touch(bundle);
    return {};
}

}  // namespace vildra::updater
