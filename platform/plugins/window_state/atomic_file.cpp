// Replacing a file's whole content so that a crash at any moment leaves either the old or the new file.
#include "platform/plugins/window_state/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "platform/base/posix/unique_fd.hpp"
#include "platform/base/posix/write_all.hpp"
#include "platform/base/run_time/os_error.hpp"

namespace vildra::window_state {

namespace {

std::unexpected<FileError> fail(FileErrorCode code, const std::string& what, int error)
{
    return std::unexpected(FileError{code, what + ": " + run_time::os_error_description(error)});
}

// The temporary file's descriptor and path; the file is removed unless it was renamed into place.
class TempFile {
public:
    TempFile(posix::UniqueFd fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) { }
    TempFile(TempFile&& other) noexcept
        : m_fd(std::move(other.m_fd)), m_path(std::move(other.m_path)), m_kept(std::exchange(other.m_kept, true))
    {
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile()
    {
        // The descriptor closes after this body, once the name is gone; an open file may be unlinked.
        if (!m_kept)
            ::unlink(m_path.c_str());
    }

    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }
    // Closes the descriptor; the error close reported (a delayed write error), else none.
    [[nodiscard]] std::error_code close() { return m_fd.close(); }
    void keep() { m_kept = true; }

private:
    posix::UniqueFd m_fd;
    std::string m_path;
    bool m_kept = false;
};

// Opening with O_EXCL and mode 0666 lets the kernel apply the file-creation mask (and any default
// ACL of the folder) as for any newly created file; a taken name is simply tried again.
[[nodiscard]] std::expected<TempFile, FileError> create_temp_beside(const std::filesystem::path& target)
{
    const auto folder = target.parent_path();
    const auto stem = "." + target.filename().string() + ".";
    const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    int error = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const auto name = stem + std::to_string(::getpid()) + "-" + std::to_string(seed + attempt) + ".tmp";
        const auto path = (folder / name).string();
        posix::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.valid())
            return TempFile(std::move(fd), path);
        error = errno;
        if (error != EEXIST)
            break;
    }
    return fail(FileErrorCode::CreateTemp, "cannot create a temporary file in " + folder.string(), error);
}

// Makes the rename itself durable; a folder that cannot be opened or flushed changes nothing.
void sync_folder(const std::filesystem::path& folder)
{
    const posix::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

}  // namespace

[[nodiscard]] std::expected<void, FileError> replace_file_atomically(const std::string& path, std::string_view content)
{
    const std::filesystem::path target(path);
    auto folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(FileError{FileErrorCode::CreateFolder, folder.string() + ": " + ec.message()});

    auto temp = create_temp_beside(folder / target.filename());
    if (!temp)
        return std::unexpected(temp.error());
    if (const auto error = posix::write_all(temp->fd(), std::as_bytes(std::span(content))))
        return fail(FileErrorCode::Write, "cannot write " + temp->path(), error.value());
    if (::fsync(temp->fd()) != 0)
        return fail(FileErrorCode::Write, "cannot flush " + temp->path(), errno);
    if (const auto error = temp->close())
        return fail(FileErrorCode::Write, "cannot close " + temp->path(), error.value());
    if (::rename(temp->path().c_str(), path.c_str()) != 0)
        return fail(FileErrorCode::Rename, "cannot rename " + temp->path() + " to " + path, errno);
    temp->keep();
    sync_folder(folder);
    return {};
}

}  // namespace vildra::window_state
