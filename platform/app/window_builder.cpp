// The window builder: collects settings, then hands them to the backend with the scripts that go first.
#include "platform/app/window_builder.hpp"

#include <algorithm>

#include "platform/app/application_state.hpp"

namespace vildra::app {

// Settings not set through the builder keep the WindowConfig defaults, such as an 800 by 600 inner
// size.
WebviewWindowBuilder::WebviewWindowBuilder(const AppHandle& app, std::string label, url::Url url) : m_app(app)
{
    m_config.label = std::move(label);
    m_config.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title)
{
    m_config.title = std::move(title);
    return *this;
}

// Both values are logical pixels; the backend scales them by the display at creation.
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height)
{
    m_config.inner_size = LogicalSize{width, height};
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height)
{
    m_config.min_inner_size = LogicalSize{width, height};
    return *this;
}

// This only sets a flag; the backend works out the position when it creates the window.
WebviewWindowBuilder& WebviewWindowBuilder::center()
{
    m_config.center = true;
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::mock_capture_devices()
{
    m_config.mock_capture_devices = true;
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::user_agent(std::string user_agent)
{
    m_config.user_agent = std::move(user_agent);
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler)
{
    m_config.on_navigation = std::move(handler);
    return *this;
}

// Each call appends a script. These run in the page's own world, in the order they were added,
// after the platform's and the plugins' scripts.
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script_for_main_frame(std::string source)
{
    m_config.page_scripts.push_back(PageScript{std::move(source), ScriptFrames::MainFrameOnly, std::nullopt});
    return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_download(DownloadHandler handler)
{
    m_config.on_download = std::move(handler);
    return *this;
}

// The build is rvalue-qualified because it moves the config out, which leaves the builder spent.
Result<Window*> WebviewWindowBuilder::build() &&
{
    Backend& backend = m_app.backend();
    // A duplicate label returns LabelTaken before anything is created.
    const auto existing = backend.windows();
    if (std::any_of(existing.begin(), existing.end(), [&](Window* w) { return w->label() == m_config.label; }))
        return make_error(ErrorCode::LabelTaken, "a window with the label `" + m_config.label + "` already exists");

    // The platform's own scripts come first, then each plugin's in registration order.
    std::vector<PageScript> platform_scripts = m_app.m_state->platform_scripts;
    // The copy leaves the shared list unchanged. Plugin scripts are collected again at each build,
    // and a plugin with no script adds nothing.
    for (const auto& plugin : m_app.plugins()) {
        if (auto script = plugin->page_script())
            platform_scripts.push_back(std::move(*script));
    }
    // The platform and plugin scripts are passed separately from the window's own page_scripts.
    return backend.create_window(std::move(m_config), platform_scripts);
}

}  // namespace vildra::app
