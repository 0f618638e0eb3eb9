// Everything a window is created with: the settings its builder collected, handed to the backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/download_event.hpp"
#include "platform/app/geometry.hpp"
#include "platform/base/url/url.hpp"

namespace vildra::app {

class Window;

// Decides whether the web view may go on to an address: true lets it, false cancels.
using NavigationHandler = std::function<bool(const url::Url&)>;
// Told about downloads the web view makes by itself; for a request, false cancels the download.
using DownloadHandler = std::function<bool(Window&, const DownloadEvent&)>;

enum class ScriptFrames { MainFrameOnly, AllFrames };

struct PageScript {
    std::string source;
    ScriptFrames frames = ScriptFrames::MainFrameOnly;
    // An isolated script world of that name, whose globals the page cannot reach; none: the page's.
    std::optional<std::string> world;
};

struct WindowConfig {
    std::string label;
    url::Url url;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<LogicalSize> min_inner_size;
    bool center = false;
    std::optional<std::string> user_agent;
    // The web view's stand-in camera and microphone instead of the machine's devices: only the
    // test-settings binary asks for them, so that the end-to-end tests can exercise the camera question.
    bool mock_capture_devices = false;
    NavigationHandler on_navigation;
    DownloadHandler on_download;
    // Added in order after the platform's own scripts and the plugins' scripts.
    std::vector<PageScript> page_scripts;
};

}  // namespace vildra::app
