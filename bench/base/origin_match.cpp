// Cost of the remote-origin check on the page-to-native command road: one parsed page address
// tested against the two origin rules, and the slower roads beside it for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"
#include "platform/base/url_pattern/url_pattern.hpp"

namespace {

using vildra::url_pattern::compile_origin_pattern;
using vildra::url_pattern::MatchStrategy;
using vildra::url_pattern::UrlPattern;
using vildra::url_pattern::UrlPatternOptions;

constexpr std::string_view kPage = "https://a.b.vildra.test/chat?x=1";

std::shared_ptr<const UrlPattern> rule(std::string_view text)
{
    auto pattern = compile_origin_pattern(text);
    if (!pattern)
        std::abort();
    return *pattern;
}

vildra::url::Url page()
{
    auto url = vildra::url::Url::parse(kPage);
    if (!url)
        std::abort();
    return *url;
}

void BM_SiteRule(benchmark::State& state)
{
    const auto site = rule("https://vildra.test");
    const auto url = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(site->test(url));
}
BENCHMARK(BM_SiteRule);

void BM_SubdomainRule(benchmark::State& state)
{
    const auto subdomains = rule("https://*.vildra.test");
    const auto url = page();
    for (auto _ : state)
        benchmark::DoNotOptimize(subdomains->test(url));
}
BENCHMARK(BM_SubdomainRule);

// What the command dispatch does for one call from a subdomain page: both remote rules.
void BM_BothRules(benchmark::State& state)
{
    const auto site = rule("https://vildra.test");
    const auto subdomains = rule("https://*.vildra.test");
    const auto url = page();
    for (auto _ : state) {
        benchmark::DoNotOptimize(site->test(url));
        benchmark::DoNotOptimize(subdomains->test(url));
    }
}
BENCHMARK(BM_BothRules)->ThreadRange(1, 4);

// The same two rules with every component on the regular-expression engine.
void BM_BothRulesRegexpOnly(benchmark::State& state)
{
    UrlPatternOptions options;
    options.strategy = MatchStrategy::RegexpOnly;
    auto site = UrlPattern::create("https://vildra.test/*?*#*", options);
    auto subdomains = UrlPattern::create("https://*.vildra.test/*?*#*", options);
    if (!site || !subdomains)
        std::abort();
    const auto url = page();
    for (auto _ : state) {
        benchmark::DoNotOptimize(site->test(url));
        benchmark::DoNotOptimize(subdomains->test(url));
    }
}
BENCHMARK(BM_BothRulesRegexpOnly)->ThreadRange(1, 4);

// Both rules from the address text: URL parsing included.
void BM_BothRulesFromText(benchmark::State& state)
{
    const auto site = rule("https://vildra.test");
    const auto subdomains = rule("https://*.vildra.test");
    for (auto _ : state) {
        auto url = vildra::url::Url::parse(kPage);
        benchmark::DoNotOptimize(site->test(*url));
        benchmark::DoNotOptimize(subdomains->test(*url));
    }
}
BENCHMARK(BM_BothRulesFromText);

// A pattern with a custom regular expression and its groups.
void BM_RegexpGroupsExec(benchmark::State& state)
{
    auto pattern = UrlPattern::create("https://*.vildra.test/chat/:id(\\d+)");
    auto url = vildra::url::Url::parse("https://a.vildra.test/chat/12345");
    if (!pattern || !url)
        std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern->exec(*url));
}
BENCHMARK(BM_RegexpGroupsExec);

void BM_CompileOriginRule(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(compile_origin_pattern("https://*.vildra.test"));
}
BENCHMARK(BM_CompileOriginRule);

}  // namespace
