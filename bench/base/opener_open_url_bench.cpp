// The cost of one open_url call the scope refuses: the hop to the run time, the argument reading and
// the scope decision, up to the answer reaching the caller. A refused call launches nothing, so this is
// the opener's own share of every call.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/app/application.hpp"
#include "platform/app/application_state.hpp"
#include "platform/plugins/opener/opener_plugin.hpp"

namespace {

void BM_RefusedOpenUrl(benchmark::State& state)
{
    auto app_state = std::make_shared<vildra::app::ApplicationState>();
    app_state->self = app_state;
    app_state->context = vildra::config::make_application_context(vildra::config::make_empty_asset_set());
    auto plugin = std::make_unique<vildra::opener::OpenerPlugin>();
    auto* opener = plugin.get();
    app_state->plugins.push_back(std::move(plugin));
    const vildra::app::AppHandle handle(app_state);
    const nlohmann::json body{{"url", "file:///home/ana/Documents/report.pdf"}};

    for (auto _ : state) {
        std::promise<bool> answered;
        vildra::app::Invoke invoke{
            {"open_url", body},
            vildra::app::InvokeResolver([&](bool ok, const nlohmann::json&) { answered.set_value(ok); }),
            {}};
        opener->handle_command(handle, "open_url", invoke);
        benchmark::DoNotOptimize(answered.get_future().get());
    }
}
BENCHMARK(BM_RefusedOpenUrl)->UseRealTime();

}  // namespace
