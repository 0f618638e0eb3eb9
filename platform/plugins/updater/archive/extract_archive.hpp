// Unpacking of an update package (a gzip-compressed tar archive of the application bundle) into a folder.
//
// Every entry's path begins with the bundle folder's name inside the archive; that first component is
// dropped and the rest is placed inside `destination` (an entry that is only that folder creates
// nothing). Entries are unpacked in archive order: folders, regular files, symbolic links and hard links
// are recreated, with missing parent folders created as needed; files and folders keep the low nine
// bits of their mode and their modification time; owners are never taken from the archive. Nothing is
// ever written outside `destination`: an entry whose path is absolute or holds a ".." component, an
// entry that would be written through a symbolic link, and a hard link whose target is not an earlier
// entry inside are refused.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vildra::updater {

enum class ArchiveErrorCode {
    DestinationUnavailable,  // the destination folder cannot be opened
    NotGzip,                 // the package is not gzip data, or its compressed stream is damaged
    NotTar,                  // the decompressed data is not a tar archive, or a header is damaged
    AbsolutePath,            // an entry path (or hard-link target) begins with "/"
    ParentComponent,         // an entry path (or hard-link target) holds a ".." component
    ThroughSymlink,          // an entry would be written through a symbolic link
    LinkOutside,             // a hard link's target is not an entry inside the destination
    EntryCannotBeUnpacked,   // an unsupported entry type, a file-system failure, or truncated entry data
};

struct ArchiveError {
    ArchiveErrorCode code = ArchiveErrorCode::EntryCannotBeUnpacked;
    std::string entry;    // the entry's path as written in the archive; empty when no entry is concerned
    std::string message;  // the whole description, naming the entry
};

// Unpacks `package` into `destination`, an existing (normally empty) folder. On failure some entries
// may already have been written; the caller removes the folder.
[[nodiscard]] std::expected<void, ArchiveError> extract_bundle_archive(std::span<const std::uint8_t> package,
                                                                       const std::filesystem::path& destination);

}  // namespace vildra::updater
