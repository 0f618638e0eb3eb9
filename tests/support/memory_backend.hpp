// A backend without a toolkit, and its windows, for the unit tests that build an application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/backend.hpp"
#include "platform/app/window.hpp"
#include "tests/support/main_thread_queue.hpp"

namespace vildra::testing {

// A window without a toolkit: its state is plain fields, each setter is logged, and a move or resize
// is reported back at once, as a synchronous toolkit would while the saved state is being applied.
class MemoryWindow final : public app::Window {
public:
    explicit MemoryWindow(std::string label) : m_label(std::move(label)) { }

    const std::string& label() const override { return m_label; }
    std::string title() const override { return "window"; }
    double scale_factor() const override { return 1; }
    app::PhysicalSize inner_size() const override { return size; }
    app::PhysicalPosition outer_position() const override { return position; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return minimized; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_decorated() const override { return decorated; }
    bool is_visible() const override { return visible; }
    std::string url() const override { return "about:blank"; }

    void set_decorated(bool value) override
    {
        calls.push_back(std::string("decorated ") + (value ? "true" : "false"));
        decorated = value;
    }
    void set_outer_position(app::PhysicalPosition value) override
    {
        calls.push_back("position " + std::to_string(value.x) + "," + std::to_string(value.y));
        position = value;
        report(app::WindowEvent::Moved);
    }
    void set_inner_size(app::PhysicalSize value) override
    {
        calls.push_back("size " + std::to_string(value.width) + "x" + std::to_string(value.height));
        size = value;
        report(app::WindowEvent::Resized);
    }
    void set_maximized(bool value) override
    {
        calls.push_back(std::string("maximized ") + (value ? "true" : "false"));
        maximized = value;
    }
    void set_fullscreen(bool value) override
    {
        calls.push_back(std::string("fullscreen ") + (value ? "true" : "false"));
        fullscreen = value;
    }
    void show_and_focus() override
    {
        calls.push_back("show");
        visible = true;
    }
    void close() override { }

    // The user moves or resizes the window.
    void move_to(app::PhysicalPosition value)
    {
        position = value;
        report(app::WindowEvent::Moved);
    }
    void resize_to(app::PhysicalSize value)
    {
        size = value;
        report(app::WindowEvent::Resized);
    }

    std::function<void(app::Window&, app::WindowEvent)> events;
    app::PhysicalSize size{1280, 840};
    app::PhysicalPosition position{320, 120};
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = true;
    bool visible = false;
    std::vector<std::string> calls;

private:
    void report(app::WindowEvent event)
    {
        if (events)
            events(*this, event);
    }
    std::string m_label;
};

// A backend without a toolkit: it holds the test's windows and displays and runs no loop; posted jobs
// wait in `posted` until the test runs them, as a real backend's wait for its loop.
class MemoryBackend final : public app::Backend {
public:
    [[nodiscard]] app::Result<void> initialize(const app::BackendSettings&, app::BackendDelegate&) override
    {
        return {};
    }
    void run(std::function<void()>) override { }
    void stop() override { }
    [[nodiscard]] app::Result<app::Window*> create_window(app::WindowConfig,
                                                          const std::vector<app::PageScript>&) override
    {
        return app::make_error(app::ErrorCode::WindowBuild, "this backend builds no windows");
    }
    std::vector<app::Window*> windows() override
    {
        std::vector<app::Window*> result;
        for (auto& window : open_windows)
            result.push_back(window.get());
        return result;
    }
    std::vector<app::Monitor> monitors() override { return displays; }
    void post_to_main_thread(std::function<void()> job) override { posted.post(std::move(job)); }

    MainThreadQueue posted;
    std::vector<std::unique_ptr<MemoryWindow>> open_windows;
    std::vector<app::Monitor> displays{
        app::Monitor{
            .geometry = {0, 0, 3840, 2400}, .work_area = {0, 0, 3840, 2400}, .scale_factor = 2, .primary = true},
    };
};

}  // namespace vildra::testing
