// Speed of the strict JSON reader beside nlohmann/json's own parser on the same texts.
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "platform/base/json/parse_strict.hpp"

namespace {

const std::string kWindowState = R"({
  "main": {
    "width": 2560,
    "height": 1680,
    "x": 180,
    "y": 96,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// About 1 MB: an array of records with strings, numbers of each kind and a nested array.
std::string large_document()
{
    std::string text = "[";
    for (int i = 0; i < 8000; ++i) {
        if (i)
            text += ",";
        text += R"({"id":)" + std::to_string(i) + R"(,"name":"record \u00e9 )" + std::to_string(i) + R"(","offset":-)" +
                std::to_string(i * 7) + R"(,"ratio":)" + std::to_string(i) +
                R"(.25,"ok":true,"tags":["a","b","c"],"none":null})";
    }
    return text + "]";
}

void BM_ParseStrict(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        auto value = vildra::json::parse_strict(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const std::string kLarge = large_document();

BENCHMARK_CAPTURE(BM_ParseStrict, window_state, kWindowState);
BENCHMARK_CAPTURE(BM_NlohmannParse, window_state, kWindowState);
BENCHMARK_CAPTURE(BM_ParseStrict, large_document, kLarge);
BENCHMARK_CAPTURE(BM_NlohmannParse, large_document, kLarge);

}  // namespace
