// Builds a window with its web view: label, start address, and the settings a window is created with.
#pragma once

#include <string>

#include "platform/app/application.hpp"
#include "platform/app/window_config.hpp"

namespace vildra::app {

class WebviewWindowBuilder {
public:
    WebviewWindowBuilder(const AppHandle& app, std::string label, url::Url url);

    WebviewWindowBuilder& title(std::string title);
    WebviewWindowBuilder& inner_size(double width, double height);
    WebviewWindowBuilder& min_inner_size(double width, double height);
    WebviewWindowBuilder& center();
    WebviewWindowBuilder& user_agent(std::string user_agent);
    WebviewWindowBuilder& mock_capture_devices();
    WebviewWindowBuilder& on_navigation(NavigationHandler handler);
    WebviewWindowBuilder& initialization_script_for_main_frame(std::string source);
    WebviewWindowBuilder& on_download(DownloadHandler handler);

    // Creates the window; the backend keeps it alive until it is closed, so the pointer is a borrow.
    [[nodiscard]] Result<Window*> build() &&;

private:
    AppHandle m_app;
    WindowConfig m_config;
};

}  // namespace vildra::app
