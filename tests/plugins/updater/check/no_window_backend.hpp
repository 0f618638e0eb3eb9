// A backend without a toolkit for the updater's tests and benchmark: no windows, and the calling
// thread stands in for the main thread; posted jobs wait in `posted` until the test runs them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/app/backend.hpp"
#include "tests/support/main_thread_queue.hpp"

namespace vildra::updater::testing {

class NoWindowBackend final : public app::Backend {
public:
    app::Result<void> initialize(const app::BackendSettings&, app::BackendDelegate&) override { return {}; }
    void run(std::function<void()>) override {}
    void stop() override {}
    app::Result<app::Window*> create_window(app::WindowConfig, const std::vector<app::PageScript>&) override
    {
        return app::make_error(app::ErrorCode::WindowBuild, "no windows here");
    }
    std::vector<app::Window*> windows() override { return {}; }
    std::vector<app::Monitor> monitors() override { return {}; }
    void post_to_main_thread(std::function<void()> job) override { posted.post(std::move(job)); }

    vildra::testing::MainThreadQueue posted;
};

}  // namespace vildra::updater::testing
