// Replacing a file's whole content so that a crash at any moment leaves either the old or the new file.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vildra::window_state {

enum class FileErrorCode {
    CreateFolder,  // a folder on the way could not be created
    CreateTemp,    // the temporary file beside the target could not be created
    Write,         // writing or flushing the temporary file failed
    Rename,        // the temporary file could not replace the target
};

struct FileError {
    FileErrorCode code = FileErrorCode::Write;
    std::string detail;
};

// Creates the folder of `path` with all missing parents (mode 0777 less the file-creation mask),
// writes `content` to a new file in that same folder (mode 0666 less the mask), flushes it to disk
// and renames it over `path`. On failure the temporary file is removed and `path` is untouched.
[[nodiscard]] std::expected<void, FileError> replace_file_atomically(const std::string& path, std::string_view content);

}  // namespace vildra::window_state
