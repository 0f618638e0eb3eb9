// Downloading the package an update names, whole into memory.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/plugins/updater/check/updater.hpp"
#include "platform/plugins/updater/check/updater_error.hpp"
#include "platform/plugins/updater/http/http_client.hpp"

namespace vildra::updater {

// GETs the update's download address (http or https) with Accept "application/octet-stream" and
// returns the body. `on_chunk` gets each part's size and the Content-Length total when the server
// gave a readable one; `on_finished` runs once the body is complete. A status outside 200 to 299 fails
// with "Download request failed with status: " and the code with its reason phrase.
[[nodiscard]] std::expected<std::string, UpdaterError> download_package(const Update& update,
                                                                        const ChunkCallback& on_chunk,
                                                                        const std::function<void()>& on_finished);

}  // namespace vildra::updater
