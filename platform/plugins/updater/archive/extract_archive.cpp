// Inflates a gzip-compressed tar archive from memory, reads it with libarchive's tar reader and
// recreates its entries below a folder with *at() calls that never follow a symbolic link.
#include "platform/plugins/updater/archive/extract_archive.hpp"

#include "platform/base/run_time/os_error.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/posix/unique_fd.hpp"
#include "platform/base/posix/write_all.hpp"

namespace vildra::updater {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// An entry's path below the destination, one element per component; empty for the top folder itself.
using RelativePath = std::vector<std::string>;

std::unexpected<ArchiveError> fail(ArchiveErrorCode code, std::string_view entry, std::string message)
{
    return std::unexpected(ArchiveError{code, std::string(entry), std::move(message)});
}

std::string in_quotes(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string os_text(int error) { return run_time::os_error_description(error); }

std::string archive_text(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "unknown error";
}

// Splits an archive path and drops its first component. Absolute paths and ".." anywhere are refused;
// empty and "." components below the first are skipped.
[[nodiscard]] std::expected<RelativePath, ArchiveErrorCode> relative_path(std::string_view raw)
{
    if (raw.starts_with('/'))
        return std::unexpected(ArchiveErrorCode::AbsolutePath);
    RelativePath parts;
    bool first = true;
    while (!raw.empty()) {
        const std::size_t slash = raw.find('/');
        const std::string_view part = raw.substr(0, slash);
        raw = slash == std::string_view::npos ? std::string_view{} : raw.substr(slash + 1);
        if (part.empty())
            continue;
        if (part == "..")
            return std::unexpected(ArchiveErrorCode::ParentComponent);
        if (first) {
            first = false;
            continue;
        }
        if (part != ".")
            parts.emplace_back(part);
    }
    return parts;
}

std::string path_problem(ArchiveErrorCode code)
{
    return code == ArchiveErrorCode::AbsolutePath ? "is an absolute path" : "holds a \"..\" component";
}

enum class Create { Yes, No };

// How a walk down the destination ended, when it did not reach its folder.
struct WalkFailure {
    ArchiveErrorCode code;
    std::string detail;
};

// Opens the folder `parts[0..count)` below `root`, component by component, refusing any symbolic
// link on the way and creating missing folders when asked.
[[nodiscard]] std::expected<posix::UniqueFd, WalkFailure> open_folder(int root, const RelativePath& parts,
                                                                      std::size_t count, Create create)
{
    posix::UniqueFd current(::dup(root));
    if (!current.valid())
        return std::unexpected(WalkFailure{ArchiveErrorCode::EntryCannotBeUnpacked, os_text(errno)});
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = parts[i].c_str();
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(current.get(), name, flags);
        if (fd < 0 && errno == ENOENT && create == Create::Yes) {
            if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
                return std::unexpected(
                    WalkFailure{ArchiveErrorCode::EntryCannotBeUnpacked,
                                "cannot create folder " + in_quotes(parts[i]) + ": " + os_text(errno)});
            fd = ::openat(current.get(), name, flags);
        }
        if (fd < 0) {
            const int error = errno;
            struct stat info { };
            if (::fstatat(current.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
                return std::unexpected(
                    WalkFailure{ArchiveErrorCode::ThroughSymlink, in_quotes(parts[i]) + " is a symbolic link"});
            return std::unexpected(WalkFailure{ArchiveErrorCode::EntryCannotBeUnpacked,
                                               "cannot open folder " + in_quotes(parts[i]) + ": " + os_text(error)});
        }
        current = posix::UniqueFd(fd);
    }
    return current;
}

// Removes whatever non-folder stands at `name` so that a new entry can take its place; a symbolic
// link is removed, never followed.
[[nodiscard]] std::expected<void, std::string> clear_place(int folder, const std::string& name)
{
    if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
        return {};
    if (errno == EISDIR)
        return std::unexpected("a folder stands at " + in_quotes(name));
    return std::unexpected("cannot replace " + in_quotes(name) + ": " + os_text(errno));
}

struct Times {
    std::array<timespec, 2> values{};  // access, modification
};

Times times_of(archive_entry* entry)
{
    Times times;
    timespec& modified = times.values[1];
    if (archive_entry_mtime_is_set(entry)) {
        modified.tv_sec = archive_entry_mtime(entry);
        modified.tv_nsec = archive_entry_mtime_nsec(entry);
    } else {
        modified.tv_nsec = UTIME_OMIT;
    }
    timespec& accessed = times.values[0];
    if (archive_entry_atime_is_set(entry)) {
        accessed.tv_sec = archive_entry_atime(entry);
        accessed.tv_nsec = archive_entry_atime_nsec(entry);
    } else {
        accessed = modified;
    }
    return times;
}

// A folder's mode and times are set once all entries are in, since adding entries changes its
// modification time and a read-only mode would stop them.
struct FolderFinish {
    mode_t mode = 0755;
    Times times;
    std::string entry;
};

class Extractor {
public:
    Extractor(archive* reader, int root) : m_reader(reader), m_root(root) { }

    [[nodiscard]] std::expected<void, ArchiveError> unpack(archive_entry* entry);
    [[nodiscard]] std::expected<void, ArchiveError> finish_folders();

private:
    // An error about the current entry: its quoted path followed by `rest`.
    std::unexpected<ArchiveError> refuse(ArchiveErrorCode code, const std::string& rest) const
    {
        return fail(code, m_entry, "Entry " + in_quotes(m_entry) + rest);
    }
    std::unexpected<ArchiveError> cannot(const std::string& why) const
    {
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, " cannot be unpacked: " + why);
    }

    [[nodiscard]] std::expected<void, ArchiveError> unpack_folder(archive_entry* entry, const RelativePath& path);
    [[nodiscard]] std::expected<void, ArchiveError> unpack_file(archive_entry* entry, int parent,
                                                                const std::string& name);
    [[nodiscard]] std::expected<void, ArchiveError> unpack_symlink(archive_entry* entry, int parent,
                                                                   const std::string& name);
    [[nodiscard]] std::expected<void, ArchiveError> unpack_hard_link(archive_entry* entry, int parent,
                                                                     const std::string& name);

    archive* m_reader;
    int m_root;
    std::string m_entry;  // the path of the entry being unpacked, as the archive writes it
    std::map<RelativePath, FolderFinish> m_folders;
};

std::expected<void, ArchiveError> Extractor::unpack(archive_entry* entry)
{
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr)
        raw = archive_entry_pathname_utf8(entry);
    if (raw == nullptr)
        return fail(ArchiveErrorCode::EntryCannotBeUnpacked, "", "an entry has no readable path");
    m_entry = raw;

    auto path = relative_path(m_entry);
    if (!path)
        return refuse(path.error(), " " + path_problem(path.error()));

    const bool hard_link = archive_entry_hardlink(entry) != nullptr;
    const mode_t type = archive_entry_filetype(entry);
    if (!hard_link && type == AE_IFDIR)
        return unpack_folder(entry, *path);
    if (!hard_link && type != AE_IFREG && type != AE_IFLNK)
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, " is neither a folder, a file nor a link");
    if (path->empty())
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, " has no path below the top folder");

    auto parent = open_folder(m_root, *path, path->size() - 1, Create::Yes);
    if (!parent)
        return refuse(parent.error().code, " cannot be unpacked: " + parent.error().detail);
    const std::string& name = path->back();
    if (hard_link)
        return unpack_hard_link(entry, parent->get(), name);
    if (type == AE_IFLNK)
        return unpack_symlink(entry, parent->get(), name);
    return unpack_file(entry, parent->get(), name);
}

std::expected<void, ArchiveError> Extractor::unpack_folder(archive_entry* entry, const RelativePath& path)
{
    if (path.empty())
        return {};  // the bundle folder itself: the destination stands for it
    auto parent = open_folder(m_root, path, path.size() - 1, Create::Yes);
    if (!parent)
        return refuse(parent.error().code, " cannot be unpacked: " + parent.error().detail);
    const std::string& name = path.back();
    if (::mkdirat(parent->get(), name.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            return cannot(os_text(errno));
        struct stat info { };
        if (::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) {
            // A file or link of an earlier entry gives way to the folder, as a later entry wins.
            auto cleared = clear_place(parent->get(), name);
            if (!cleared || ::mkdirat(parent->get(), name.c_str(), 0700) != 0)
                return cannot(cleared ? os_text(errno) : cleared.error());
        }
    }
    m_folders[path] = FolderFinish{static_cast<mode_t>(archive_entry_perm(entry) & 0777), times_of(entry), m_entry};
    return {};
}

std::expected<void, ArchiveError> Extractor::unpack_file(archive_entry* entry, int parent, const std::string& name)
{
    if (auto cleared = clear_place(parent, name); !cleared)
        return cannot(cleared.error());
    posix::UniqueFd file(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return cannot(os_text(errno));

    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(m_reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return cannot("its data cannot be read: " + archive_text(m_reader));
        const std::span data(static_cast<const std::byte*>(block), size);
        if (const std::error_code error = posix::write_all(file.get(), data, static_cast<off_t>(offset)))
            return cannot(os_text(error.value()));
    }
    // Sparse entries may end in a hole that no block writes.
    if (archive_entry_size_is_set(entry) && ::ftruncate(file.get(), archive_entry_size(entry)) != 0)
        return cannot(os_text(errno));
    if (::fchmod(file.get(), archive_entry_perm(entry) & 0777) != 0)
        return cannot(os_text(errno));
    const Times times = times_of(entry);
    if (::futimens(file.get(), times.values.data()) != 0)
        return cannot(os_text(errno));
    if (const std::error_code error = file.close())
        return cannot(os_text(error.value()));
    return {};
}

std::expected<void, ArchiveError> Extractor::unpack_symlink(archive_entry* entry, int parent, const std::string& name)
{
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr)
        target = archive_entry_symlink_utf8(entry);
    if (target == nullptr || *target == '\0')
        return cannot("the link has no target");
    if (auto cleared = clear_place(parent, name); !cleared)
        return cannot(cleared.error());
    // The link is made as written, wherever it points: what keeps writes inside is that no later
    // entry is ever written through it.
    if (::symlinkat(target, parent, name.c_str()) != 0)
        return cannot(os_text(errno));
    const Times times = times_of(entry);
    if (::utimensat(parent, name.c_str(), times.values.data(), AT_SYMLINK_NOFOLLOW) != 0)
        return cannot(os_text(errno));
    return {};
}

std::expected<void, ArchiveError> Extractor::unpack_hard_link(archive_entry* entry, int parent, const std::string& name)
{
    const std::string link_raw = archive_entry_hardlink(entry);
    const std::string lead = " links to " + in_quotes(link_raw);

    auto target = relative_path(link_raw);
    if (!target)
        return refuse(target.error(), lead + ", which " + path_problem(target.error()));
    if (target->empty())
        return refuse(ArchiveErrorCode::LinkOutside, lead + ", which is not inside the bundle");
    auto target_parent = open_folder(m_root, *target, target->size() - 1, Create::No);
    if (!target_parent) {
        const auto code = target_parent.error().code == ArchiveErrorCode::ThroughSymlink
                              ? ArchiveErrorCode::ThroughSymlink
                              : ArchiveErrorCode::LinkOutside;
        return refuse(code, lead + ", which cannot be reached: " + target_parent.error().detail);
    }
    const std::string& target_name = target->back();
    struct stat source { };
    if (::fstatat(target_parent->get(), target_name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(ArchiveErrorCode::LinkOutside, lead + ", which is not an earlier entry");
    if (S_ISDIR(source.st_mode))
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, lead + ", which is a folder");

    struct stat existing { };
    if (::fstatat(parent, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == source.st_dev &&
        existing.st_ino == source.st_ino)
        return {};  // already that file: removing it first would lose the target
    if (auto cleared = clear_place(parent, name); !cleared)
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, lead + ": " + cleared.error());
    // Flags 0: a link to a symbolic link links the link itself, never what it points to.
    if (::linkat(target_parent->get(), target_name.c_str(), parent, name.c_str(), 0) != 0)
        return refuse(ArchiveErrorCode::EntryCannotBeUnpacked, lead + ": " + os_text(errno));
    return {};
}

std::expected<void, ArchiveError> Extractor::finish_folders()
{
    // Deepest first, so that a parent's restrictive mode cannot stop the walk to its children.
    std::vector<const std::pair<const RelativePath, FolderFinish>*> order;
    order.reserve(m_folders.size());
    for (const auto& item : m_folders)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* item : order) {
        const FolderFinish& finish = item->second;
        auto folder = open_folder(m_root, item->first, item->first.size(), Create::No);
        if (!folder)
            return fail(folder.error().code, finish.entry,
                        "Entry " + in_quotes(finish.entry) + " cannot be unpacked: " + folder.error().detail);
        if (::fchmod(folder->get(), finish.mode) != 0 || ::futimens(folder->get(), finish.times.values.data()) != 0)
            return fail(ArchiveErrorCode::EntryCannotBeUnpacked, finish.entry,
                        "Entry " + in_quotes(finish.entry) + " cannot be unpacked: " + os_text(errno));
    }
    return {};
}

// The package's gzip stream, inflated piece by piece for libarchive's tar reader. zlib checks the
// header, the deflate data and the trailer's CRC-32 and length, so every fault of the gzip layer is
// told apart from the tar layer's. Members that follow one another are read as one stream, as gzip
// does; bytes after the last member that do not begin another are ignored, as gzip does too.
class GzipSource {
public:
    explicit GzipSource(std::span<const std::uint8_t> package) : m_output(256 * 1024)
    {
        m_stream.next_in = const_cast<Bytef*>(package.data());  // zlib's input is never written
        m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(package.size(), kMaxChunk));
        m_rest = package.size() - m_stream.avail_in;
        m_ready = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK;
        if (!m_ready)
            m_failure = "the decompressor cannot start";
    }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;
    ~GzipSource()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }

    // Set once the gzip layer failed; the text says how.
    const std::optional<std::string>& failure() const { return m_failure; }

    // Inflates what libarchive did not ask for, so that the trailer of the last member is checked too.
    void drain()
    {
        while (!m_failure && next() > 0) { }
    }

    static la_ssize_t read(archive* reader, void* self, const void** buffer)
    {
        auto* source = static_cast<GzipSource*>(self);
        const std::size_t size = source->next();
        if (source->m_failure) {
            archive_set_error(reader, EIO, "%s", source->m_failure->c_str());
            return ARCHIVE_FATAL;
        }
        *buffer = source->m_output.data();
        return static_cast<la_ssize_t>(size);
    }

private:
    static constexpr std::size_t kMaxChunk = 1u << 30;  // avail_in is 32 bits wide

    // Fills the output buffer with the next inflated bytes; 0 at the end of the stream or on failure.
    std::size_t next()
    {
        if (m_failure || m_ended)
            return 0;
        m_stream.next_out = m_output.data();
        m_stream.avail_out = static_cast<uInt>(m_output.size());
        while (m_stream.avail_out == m_output.size()) {
            if (m_stream.avail_in == 0 && m_rest > 0) {
                m_stream.avail_in = static_cast<uInt>(std::min(m_rest, kMaxChunk));
                m_rest -= m_stream.avail_in;
            }
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                if (!another_member_follows()) {
                    m_ended = true;
                    break;
                }
                if (inflateReset(&m_stream) != Z_OK) {
                    m_failure = "the decompressor cannot go on";
                    return 0;
                }
                continue;
            }
            if (status == Z_BUF_ERROR && m_stream.avail_in == 0 && m_rest == 0) {
                m_failure = "the gzip stream is cut short";
                return 0;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                m_failure = m_stream.msg != nullptr ? m_stream.msg : "the gzip data is invalid";
                return 0;
            }
        }
        return m_output.size() - m_stream.avail_out;
    }

    bool another_member_follows() const
    {
        if (m_stream.avail_in + m_rest < 2)
            return false;
        // The rest of the package lies right after next_in, whatever the chunking.
        return m_stream.next_in[0] == 0x1f && m_stream.next_in[1] == 0x8b;
    }

    z_stream m_stream{};
    std::size_t m_rest = 0;  // bytes of the package not yet handed to zlib
    std::vector<Bytef> m_output;
    bool m_ready = false;
    bool m_ended = false;
    std::optional<std::string> m_failure;
};

std::unexpected<ArchiveError> gzip_failure(const GzipSource& source, std::string_view entry)
{
    return fail(ArchiveErrorCode::NotGzip, entry, "The package is not valid gzip data: " + *source.failure());
}

}  // namespace

[[nodiscard]] std::expected<void, ArchiveError> extract_bundle_archive(std::span<const std::uint8_t> package,
                                                                       const std::filesystem::path& destination)
{
    posix::UniqueFd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return fail(ArchiveErrorCode::DestinationUnavailable, "",
                    "Cannot open the folder " + in_quotes(destination.native()) + ": " + os_text(errno));

    GzipSource source(package);
    ArchivePtr reader(archive_read_new(), &archive_read_free);
    if (!reader)
        return fail(ArchiveErrorCode::EntryCannotBeUnpacked, "", "The archive reader cannot be created");
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, &GzipSource::read, nullptr) != ARCHIVE_OK) {
        if (source.failure())
            return gzip_failure(source, "");
        return fail(ArchiveErrorCode::NotTar, "", "The package is not a tar archive: " + archive_text(reader.get()));
    }

    Extractor extractor(reader.get(), root.get());
    std::string last_entry;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (source.failure())
                return gzip_failure(source, "");
            const std::string where = last_entry.empty() ? "" : " after entry " + in_quotes(last_entry);
            return fail(ArchiveErrorCode::NotTar, "",
                        "The package is not a valid tar archive" + where + ": " + archive_text(reader.get()));
        }
        if (auto unpacked = extractor.unpack(entry); !unpacked) {
            if (source.failure())
                return gzip_failure(source, unpacked.error().entry);
            return unpacked;
        }
        last_entry = archive_entry_pathname(entry) != nullptr ? archive_entry_pathname(entry) : "";
    }
    source.drain();
    if (source.failure())
        return gzip_failure(source, "");
    return extractor.finish_folders();
}

}  // namespace vildra::updater
