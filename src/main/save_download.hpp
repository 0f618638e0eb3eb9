// The save_download command's work: decode the page's base64, pick a free name, write, show, answer.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/download_services.hpp"

namespace vildra::desktop {

enum class SaveDownloadErrorCode {
    Decode,      // `data` is not canonical base64
    NulInName,   // the file name holds a NUL byte
    NoFreeName,  // the name and all its numbered forms are taken
    Write,       // the file system refused to create or write the file
};

struct SaveDownloadError {
    SaveDownloadErrorCode code = SaveDownloadErrorCode::Write;
    // The text the page's promise is rejected with.
    std::string message;
};

// The file name taken from the page's `name`: the last "/"-separated component, trailing "/" and "."
// components skipped; DEFAULT_DOWNLOAD_NAME for "..", or when there is no component at all. Every
// other character, "\" and ":" among them, stays.
std::string download_file_name(std::string_view name);

// Creates a new file in `folder` under the first free candidate of `file_name` and writes `content`
// into it (mode 0666 less the file-creation mask). The file is created exclusively: a candidate taken
// between the check and the creation is passed over for the next one, so no existing file is ever
// replaced. A name held by `in_flight` (when given) is passed over too: a web-view download was given
// it and will create its file there. Returns the path as built (folder, "/" where the join adds one,
// the chosen name).
[[nodiscard]] std::expected<std::string, SaveDownloadError> write_new_download(
    std::string_view folder, std::string_view file_name, std::span<const std::byte> content,
    const DownloadNamesInFlight* in_flight = nullptr);

// Decodes `data`, writes it under the file name from `name` into the Downloads folder (passing over the
// names of downloads in flight in `services.in_flight`), shows the file
// through `services.reveal` and returns its path as built, with byte sequences that are not UTF-8
// replaced by U+FFFD. Decoding finishes before any file is touched.
[[nodiscard]] std::expected<std::string, SaveDownloadError> save_download(std::string_view name, std::string_view data,
                                                                          const DownloadServices& services);
// save_download for content whose base64 text the call's reader has decoded already.
[[nodiscard]] std::expected<std::string, SaveDownloadError> save_decoded_download(std::string_view name,
                                                                                  std::span<const std::byte> content,
                                                                                  const DownloadServices& services);

// Runs `work` away from the main thread, then `then` back on it.
using OffMain = std::function<void(std::function<void()> work, std::function<void()> then)>;
using SavedDownload = std::function<void(std::expected<std::string, SaveDownloadError> saved)>;

// save_decoded_download with the writing of the content through `off_main` (both at once, here, when
// it is empty): the name is chosen and the file created on the calling thread, then `done` gets the
// answer on it once the content is written. Writing a large file takes long enough to be felt.
void save_decoded_download_off_main(std::string_view name, std::vector<std::byte>&& content,
                                    const DownloadServices& services, const OffMain& off_main, SavedDownload done);

}  // namespace vildra::desktop
