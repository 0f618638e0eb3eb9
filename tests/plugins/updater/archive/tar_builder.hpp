// Writes tar archives and gzip streams in memory for tests and benchmarks, paths exactly as given.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace vildra::updater::test {

using Bytes = std::vector<std::uint8_t>;

// Describes each test entry as a plain Entry value built by small helper functions, then turns a
// list of them into bytes with libarchive writing through the append callback into a growing Bytes
// vector. make_tar writes pax tar, gzip-compressed unless told otherwise, and gzip wraps arbitrary
// bytes in one gzip stream through libarchive's raw format. Both write with no block padding so
// the output ends exactly where the data ends, and any libarchive failure aborts the process
// through require.
enum class Kind { Folder, File, Symlink, HardLink, Fifo };

struct Entry {
    Kind kind = Kind::File;
    std::string path;
    std::string content;  // a file's bytes, or a link's target
    mode_t mode = 0644;
    // 1'600'000'000 seconds since the epoch; symlinks and hard links always get it because their
    // helpers take no time.
    time_t mtime = 1'600'000'000;
    long mtime_nsec = 0;
};

// The path is stored as given, with or without a trailing slash; a folder has no content.
inline Entry folder(std::string path, mode_t mode = 0755, time_t mtime = 1'600'000'000)
{
    return {Kind::Folder, std::move(path), "", mode, mtime};
}
inline Entry file(std::string path, std::string content, mode_t mode = 0644, time_t mtime = 1'600'000'000,
                  long nsec = 0)
{
    return {Kind::File, std::move(path), std::move(content), mode, mtime, nsec};
}
inline Entry symlink(std::string path, std::string target)
{
    // Mode 0777 is the value the bundle test expects back from lstat for a link.
    return {Kind::Symlink, std::move(path), std::move(target), 0777};
}
inline Entry hard_link(std::string path, std::string target)
{
    // The target path goes in content and becomes the entry's hard-link field; no data is written
    // for it.
    return {Kind::HardLink, std::move(path), std::move(target), 0644};
}

// Test data that cannot be written is a broken test, not a finding: stop at once, saying why.
inline void require(bool ok, archive* writer)
{
    if (!ok) {
        std::fprintf(stderr, "cannot write the test archive: %s\n", archive_error_string(writer));
        std::abort();
    }
}

inline la_ssize_t append(archive*, void* buffer, const void* data, std::size_t size)
{
    // buffer is the client data given to archive_write_open, here the Bytes being built; reporting
    // the full size tells libarchive every byte was taken.
    auto* out = static_cast<Bytes*>(buffer);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return static_cast<la_ssize_t>(size);
}

enum class Compress { Gzip, None };

// A pax tar archive of `entries`, written as given (no path is cleaned up).
inline Bytes make_tar(const std::vector<Entry>& entries, Compress compress = Compress::Gzip)
{
    Bytes out;
    archive* writer = archive_write_new();
    archive_write_set_format_pax(writer);
    if (compress == Compress::Gzip)
        archive_write_add_filter_gzip(writer);
    // A last block padded to a multiple of one byte is not padded at all, so the stream ends with
    // the gzip trailer and tests can address it from the end.
    archive_write_set_bytes_in_last_block(writer, 1);
    require(archive_write_open(writer, &out, nullptr, append, nullptr) == ARCHIVE_OK, writer);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, e.mtime, e.mtime_nsec);
        // Every entry gets the same fixed owner, so tests can check that the extractor never takes
        // archive owners over.
        archive_entry_set_uid(entry, 4242);
        archive_entry_set_gid(entry, 4343);
        switch (e.kind) {
        case Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            break;
        case Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case Kind::HardLink:
            // A hard link is a regular-file entry with a link target and no size, so no data
            // follows its header.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            break;
        case Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        // Set after the file type so only the permission bits change, keeping special bits such as
        // the set-user-ID in 04755.
        archive_entry_set_perm(entry, e.mode);
        require(archive_write_header(writer, entry) == ARCHIVE_OK, writer);
        // An empty file needs no data call; its header's size of 0 already ends it.
        if (e.kind == Kind::File && !e.content.empty())
            require(archive_write_data(writer, e.content.data(), e.content.size()) >= 0, writer);
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the tar end blocks and gzip trailer, so out is
    // complete only after this call.
    require(archive_write_close(writer) == ARCHIVE_OK, writer);
    archive_write_free(writer);
    return out;
}

// `bytes` as one gzip stream, whatever they are.
inline Bytes gzip(const Bytes& bytes)
{
    Bytes out;
    archive* writer = archive_write_new();
    // The raw format takes one regular-file entry and writes only its data bytes, with no tar
    // header, so the gzip stream wraps exactly bytes.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    require(archive_write_open(writer, &out, nullptr, append, nullptr) == ARCHIVE_OK, writer);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_pathname(entry, "data");
    require(archive_write_header(writer, entry) == ARCHIVE_OK, writer);
    // Empty input still yields a whole gzip stream with header and trailer, which the extractor
    // test reads as NotTar.
    require(archive_write_data(writer, bytes.data(), bytes.size()) >= 0, writer);
    archive_entry_free(entry);
    require(archive_write_close(writer) == ARCHIVE_OK, writer);
    archive_write_free(writer);
    return out;
}

}  // namespace vildra::updater::test
