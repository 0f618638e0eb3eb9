// The save_download command's work: decode the page's base64, pick a free name, write, show, answer.
#include "src/main/save_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/base/base64/decode.hpp"
#include "platform/base/folders/folders.hpp"
#include "platform/base/posix/unique_fd.hpp"
#include "platform/base/posix/write_all.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/base/utf8/utf8.hpp"
#include "src/main/unique_download_path.hpp"

namespace vildra::desktop {

namespace {

// Every failure reported through here carries the Write code, with the run time's text for the
// error's number as the message the page sees.
std::unexpected<SaveDownloadError> os_failure(std::error_code error)
{
    return std::unexpected(
        SaveDownloadError{SaveDownloadErrorCode::Write, run_time::os_error_description(error.value())});
}

// The errno form reads the number as a system-category code, so both forms give the same
// description.
std::unexpected<SaveDownloadError> os_failure(int error)
{
    return os_failure(std::error_code(error, std::system_category()));
}

}  // namespace

// The loop strips trailing "/" and "." components until a real last component is left. For
// example, "a/b/./" becomes "a/b/." and then "a/b/", which gives "b"; "x/.." gives
// DEFAULT_DOWNLOAD_NAME.
std::string download_file_name(std::string_view name)
{
    while (true) {
        while (name.ends_with('/'))
            name.remove_suffix(1);
        const auto slash = name.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (last == ".") {
            // Only the "." is removed, and the "/" before it goes on the next pass of the loop.
            name.remove_suffix(1);
            continue;
        }
        // The piece is empty when `name` is empty or holds nothing but "/" and "." components,
        // such as "/" or "./".
        if (last.empty() || last == "..")
            return std::string(DEFAULT_DOWNLOAD_NAME);
        return std::string(last);
    }
}

namespace {

// The file created under the first free candidate of `file_name` in `folder`, open for writing.
struct CreatedFile {
    int fd = -1;
    std::string path;
};

[[nodiscard]] std::expected<CreatedFile, SaveDownloadError> create_new_download(std::string_view folder,
                                                                                std::string_view file_name,
                                                                                const DownloadNamesInFlight* in_flight)
{
    // This is checked before any candidate, since the C open call would stop at the NUL and create
    // a file under a shorter name.
    if (file_name.find('\0') != std::string_view::npos) {
        return std::unexpected(
            SaveDownloadError{SaveDownloadErrorCode::NulInName, "file name contained an unexpected NUL byte"});
    }
    // `from` is the candidate number to resume from: 1 means the bare name is tried first.
    int from = 1;
    // first_free_candidate already skips names that exist or are held in flight. The loop ends
    // with NoFreeName once no candidate up to the last one is left.
    while (auto candidate = first_free_candidate(folder, file_name, from, in_flight)) {
        const int fd = ::open(candidate->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Taken since it was checked (or a link pointing nowhere): the next candidate.
            if (errno == EEXIST) {
                // For example, if "report (3).pdf" is created by someone else after the check, the
                // search resumes at 4. This keeps the same name from being retried forever.
                from = candidate->number + 1;
                continue;
            }
            // Any other error ends the search with no file created.
            return os_failure(errno);
        }
        // The caller now owns the descriptor and must close it.
        return CreatedFile{fd, std::move(candidate->path)};
    }
    // The text travels to the page as a JSON string, which holds only UTF-8.
    return std::unexpected(SaveDownloadError{SaveDownloadErrorCode::NoFreeName,
                                             "no free file name for " + utf8::replace_invalid_utf8(file_name)});
}

// Writes `content` into the file and closes it.
std::error_code fill_and_close(posix::UniqueFd& file, std::span<const std::byte> content)
{
    if (const std::error_code error = posix::write_all(file.get(), content))
        return error;
    // The close's own result is returned, so an error that only appears on close still fails the
    // save.
    return file.close();
}

}  // namespace

[[nodiscard]] std::expected<std::string, SaveDownloadError> write_new_download(std::string_view folder,
                                                                               std::string_view file_name,
                                                                               std::span<const std::byte> content,
                                                                               const DownloadNamesInFlight* in_flight)
{
    auto created = create_new_download(folder, file_name, in_flight);
    if (!created)
        return std::unexpected(created.error());
    // The descriptor is wrapped at once, so it has a single owner from here on.
    posix::UniqueFd file(created->fd);
    if (const std::error_code error = fill_and_close(file, content))
        return os_failure(error);
    // The path is returned as built and not yet made UTF-8; the callers that answer the page do
    // that.
    return std::move(created->path);
}

[[nodiscard]] std::expected<std::string, SaveDownloadError> save_download(std::string_view name, std::string_view data,
                                                                          const DownloadServices& services)
{
    auto content = base64::decode(data);
    if (!content)
        return std::unexpected(SaveDownloadError{SaveDownloadErrorCode::Decode, content.error().message()});
    return save_decoded_download(name, *content, services);
}

[[nodiscard]] std::expected<std::string, SaveDownloadError> save_decoded_download(std::string_view name,
                                                                                  std::span<const std::byte> content,
                                                                                  const DownloadServices& services)
{
    // Reduced to one component that is never "." or "..", so the join gives a single entry
    // directly in the Downloads folder.
    const std::string file_name = download_file_name(name);
    auto path = write_new_download(folders::downloads_folder(services.environment), file_name, content,
                                   services.in_flight.get());
    if (!path)
        return std::unexpected(path.error());

    // An empty reveal function skips showing the file.
    if (services.reveal)
        services.reveal(*path);
    // Only the answer's text is made UTF-8; the file on disk keeps its raw name.
    return utf8::replace_invalid_utf8(*path);
}

void save_decoded_download_off_main(std::string_view name, std::vector<std::byte>&& content,
                                    const DownloadServices& services, const OffMain& off_main, SavedDownload done)
{
    // Choosing the name and creating the file happen here, on the calling thread, which is the
    // only place the in-flight set is read.
    auto created = create_new_download(folders::downloads_folder(services.environment), download_file_name(name),
                                       services.in_flight.get());
    if (!created) {
        done(std::unexpected(created.error()));
        return;
    }
    // The descriptor, path and content sit in one shared object that both closures capture. It is
    // freed after whichever of them is released last.
    struct Job {
        Job(int fd, std::string p, std::vector<std::byte>&& c) : file(fd), path(std::move(p)), content(std::move(c)) { }
        posix::UniqueFd file;
        std::string path;
        std::vector<std::byte> content;
        std::error_code error;
    };
    auto job = std::make_shared<Job>(created->fd, std::move(created->path), std::move(content));
    auto work = [job] {
        job->error = fill_and_close(job->file, job->content);
        // The content's memory is given back as soon as it is written, without waiting for `then`.
        job->content = {};
    };
    // `reveal` and `done` are captured by value, so `services` need not outlive this call.
    auto then = [job, reveal = services.reveal, done = std::move(done)] {
        if (job->error) {
            done(os_failure(job->error));
            return;
        }
        if (reveal)
            reveal(job->path);
        done(utf8::replace_invalid_utf8(job->path));
    };
    if (!off_main) {
        // With no off_main, `done` has run before this function returns.
        work();
        then();
        return;
    }
    off_main(std::move(work), std::move(then));
}

}  // namespace vildra::desktop
