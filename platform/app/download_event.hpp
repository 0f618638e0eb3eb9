// What the web view tells the application about a download it makes by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/url/url.hpp"

namespace vildra::app {

// The web view is about to save a download; the handler sets where. The platform puts a default of its
// own in `destination` first.
struct DownloadRequested {
    url::Url url;
    std::string& destination;
    // Whatever the handler puts here is kept until the download has ended (finished, failed or
    // cancelled) and then dropped: what the handler holds for the download, such as its name, is
    // released that way.
    std::shared_ptr<void>& hold;
};

// A download has ended; `path` is where it was saved when the platform knows it.
struct DownloadEnded {
    url::Url url;
    std::optional<std::string> path;
    bool success = false;
};

using DownloadEvent = std::variant<DownloadRequested, DownloadEnded>;

}  // namespace vildra::app
