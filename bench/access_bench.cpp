// Cost of the command permission data at start-up and per call: building the whole context (the
// catalogue, the table and its 475 pattern compiles) and one authorisation of a page's command call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <source_location>
#include <string_view>

#include "config/access_constants.hpp"
#include "config/application_context.hpp"
#include "config/command_access_table_builder.hpp"
#include "config/embedded_assets.hpp"
#include "platform/access/authorize_command.hpp"
#include "platform/access/origin_class.hpp"
#include "platform/base/url/url.hpp"

namespace {

using vildra::access::authorize_command;
using vildra::access::CallingPage;
using vildra::access::classify_origin;
using vildra::access::CommandCall;
using vildra::access::LocalOriginRules;

vildra::url::Url parse(std::string_view text)
{
    auto url = vildra::url::Url::parse(text);
    if (!url)
        std::abort();
    return *url;
}

void BM_MakeApplicationContext(benchmark::State& state)
{
    for (auto _ : state) {
        auto context = vildra::config::make_application_context(vildra::config::make_empty_asset_set());
        benchmark::DoNotOptimize(context);
    }
}
BENCHMARK(BM_MakeApplicationContext)->Unit(benchmark::kMicrosecond);

void BM_BuildCommandAccessTable(benchmark::State& state)
{
    for (auto _ : state) {
        auto table = vildra::config::build_command_access_table(vildra::config::kAccessConstants,
                                                                std::source_location::current());
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_BuildCommandAccessTable)->Unit(benchmark::kMicrosecond);

void BM_BuildPermissionCatalog(benchmark::State& state)
{
    for (auto _ : state) {
        auto catalog =
            vildra::config::build_permission_catalog(vildra::config::kAccessConstants, std::source_location::current());
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_BuildPermissionCatalog)->Unit(benchmark::kMicrosecond);

// One call from a parsed page address: origin class, lookup, grant tests and the copy of the grant.
void authorize(benchmark::State& state, std::string_view key, std::string_view address, bool admitted)
{
    const auto context = vildra::config::make_application_context(vildra::config::make_empty_asset_set());
    const auto page = parse(address);
    for (auto _ : state) {
        const CallingPage calling{classify_origin(page, LocalOriginRules{}), &page};
        auto result = authorize_command(context.access, CommandCall{key, calling, "main", "main"});
        if (result.has_value() != admitted)
            std::abort();
        benchmark::DoNotOptimize(result);
    }
}

void BM_AuthorizeSite(benchmark::State& state)
{
    authorize(state, "plugin:window|title", "https://vildra.test/chat?x=1", true);
}
BENCHMARK(BM_AuthorizeSite);

void BM_AuthorizeTwoLevelSubdomain(benchmark::State& state)
{
    authorize(state, "save_download", "https://a.b.vildra.test/chat?x=1", true);
}
BENCHMARK(BM_AuthorizeTwoLevelSubdomain);

void BM_AuthorizeLocalPage(benchmark::State& state)
{
    authorize(state, "plugin:opener|open_url", "vildra://localhost/index.html", true);
}
BENCHMARK(BM_AuthorizeLocalPage);

void BM_RefuseOtherPort(benchmark::State& state)
{
    authorize(state, "plugin:window|title", "https://vildra.test:8443/", false);
}
BENCHMARK(BM_RefuseOtherPort);

void BM_RefuseUnknownKey(benchmark::State& state)
{
    authorize(state, "plugin:window|set_title", "https://vildra.test/", false);
}
BENCHMARK(BM_RefuseUnknownKey);

}  // namespace
