// Parsing and serialising typical addresses with the basic URL parser, reported per parse.
#include "platform/base/url/url.hpp"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

using vildra::url::Url;

void run_parse(benchmark::State& state, std::string_view input)
{
    for (auto _ : state) {
        auto url = Url::parse(input);
        benchmark::DoNotOptimize(url);
    }
    state.counters["ns_per_parse"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseTypicalHttps(benchmark::State& state) { run_parse(state, "https://a.b.vildra.test/chat/123?x=1#top"); }
BENCHMARK(BM_ParseTypicalHttps);

void BM_ParseSiteRoot(benchmark::State& state) { run_parse(state, "https://vildra.test/"); }
BENCHMARK(BM_ParseSiteRoot);

void BM_ParseWithCredentialsAndPort(benchmark::State& state)
{
    run_parse(state, "https://user:pass@a.b.vildra.test:8443/desktop/latest.json?v=1.1.2&t=linux");
}
BENCHMARK(BM_ParseWithCredentialsAndPort);

void BM_ParseInternationalDomain(benchmark::State& state)
{
    // Goes through ICU's UTS #46 processing.
    run_parse(state, "https://b\xC3\xBC"
                     "cher.vildra.test/chat");
}
BENCHMARK(BM_ParseInternationalDomain);

void BM_ParseRelative(benchmark::State& state)
{
    const auto base = Url::parse("https://a.b.vildra.test/chat/123?x=1#top");
    for (auto _ : state) {
        auto url = Url::parse("../desktop/./latest.json?v=2", &*base);
        benchmark::DoNotOptimize(url);
    }
    state.counters["ns_per_parse"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseRelative);

void BM_Href(benchmark::State& state)
{
    const auto url = Url::parse("https://a.b.vildra.test/chat/123?x=1#top");
    for (auto _ : state) {
        auto href = url->href();
        benchmark::DoNotOptimize(href);
    }
}
BENCHMARK(BM_Href);

}  // namespace
