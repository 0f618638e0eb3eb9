// Measures save_download of a 50 MB base64 text (decode, pick the name, write) against its two parts:
// decoding alone, and writing the decoded bytes to a new file alone.
#include "src/main/save_download.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/base/base64/decode.hpp"
#include "platform/base/folders/folders.hpp"

namespace {

constexpr std::size_t kTextSize = 50'000'000;  // a multiple of four: whole groups, no padding

// Random symbols: with no padding every group of four is canonical base64.
const std::string& base64_text()
{
    static const std::string text = [] {
        constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937 random(42);
        std::string out(kTextSize, 'A');
        for (auto& c : out)
            c = kAlphabet[random() & 63];
        return out;
    }();
    return text;
}

// A home with a Downloads folder under the system's temporary folder, removed at the end.
struct BenchHome {
    BenchHome()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vildra-bench-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directory(path + "/Downloads");
    }
    ~BenchHome() { std::filesystem::remove_all(path); }
    std::string path;
};

// Runs `save` once an iteration; the file it made is removed outside the timing.
template <typename Save>
void save_and_remove(benchmark::State& state, Save save)
{
    for (auto _ : state) {
        auto saved = save();
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(*saved);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * base64_text().size()));
}

// Each benchmark counts the 50 MB of text as the bytes processed, so that the three rates compare.
void BM_SaveDownload(benchmark::State& state)
{
    const std::string& text = base64_text();
    BenchHome home;
    const vildra::desktop::DownloadServices services{
        .environment = {.variable = [&](const std::string& name) -> std::optional<std::string> {
                            if (name == "HOME")
                                return home.path;
                            return std::nullopt;
                        },
                        .user_database_home = [] { return std::optional<std::string>(); }},
        .reveal = {},
    };
    save_and_remove(state, [&] { return vildra::desktop::save_download("big.bin", text, services); });
}
BENCHMARK(BM_SaveDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnly(benchmark::State& state)
{
    const std::string& text = base64_text();
    for (auto _ : state) {
        auto bytes = vildra::base64::decode(text);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteOnly(benchmark::State& state)
{
    const auto bytes = vildra::base64::decode(base64_text());
    BenchHome home;
    const std::string folder = home.path + "/Downloads";
    save_and_remove(state, [&] { return vildra::desktop::write_new_download(folder, "big.bin", *bytes); });
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
