// Measures the native share of a 32 MiB captured download, as the POST carrier hands it over (the
// body text {"name":…,"data":…}), beside decoding the same base64 text and writing the file alone,
// in one run. Each benchmark also reports the process's peak resident size above where it started.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "bench/common/bench_home.hpp"
#include "platform/base/base64/decode.hpp"
#include "platform/ipc/call_reading.hpp"
#include "src/main/dispatch_command.hpp"
#include "src/main/save_download.hpp"

namespace {

constexpr std::size_t kFileSize = 32 * 1024 * 1024;

std::string base64_of_random_file()
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(42);
    // 32 MiB is a multiple of three: whole groups, no padding, every group canonical.
    std::string text(kFileSize / 3 * 4, 'A');
    for (auto& c : text)
        c = kAlphabet[random() & 63];
    return text;
}

const std::string& data_text()
{
    static const std::string text = base64_of_random_file();
    return text;
}

// The body the capture script's call arrives with.
const std::string& body_text()
{
    static const std::string text = R"({"name":"big.bin","data":")" + data_text() + "\"}";
    return text;
}

// Resident size and its peak, in KiB, from /proc/self/status.
std::size_t status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::strtoull(line.c_str() + field.size(), nullptr, 10);
    }
    return 0;
}

// Resets the peak so that the next reading is the peak of what runs from here.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

using vildra::bench::BenchHome;

vildra::desktop::DownloadServices services_in(const BenchHome& home)
{
    return vildra::desktop::DownloadServices{
        .environment = {.variable = [&home](const std::string& name) -> std::optional<std::string> {
                            if (name == "HOME")
                                return home.path;
                            return std::nullopt;
                        },
                        .user_database_home = [] { return std::optional<std::string>(); }},
        .reveal = {},
    };
}

// Runs `once` per iteration with a fresh copy of the body (made outside the timing), removes what it
// wrote, and reports the peak above the resident size before the iteration.
template <typename Once>
void measure(benchmark::State& state, const BenchHome& home, Once once)
{
    double peak_above = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = body_text();
        const std::size_t before = status_kib("VmRSS:");
        reset_peak();
        state.ResumeTiming();
        if (!once(std::move(body))) {
            state.SkipWithError("the download was not written");
            break;
        }
        state.PauseTiming();
        const double peak = static_cast<double>(status_kib("VmHWM:")) - static_cast<double>(before);
        peak_above = std::max(peak_above, peak / 1024.0);
        std::filesystem::remove_all(home.folder());
        std::filesystem::create_directory(home.folder());
        state.ResumeTiming();
    }
    state.counters["peak_above_MiB"] = peak_above;
    state.counters["file_MiB"] = kFileSize / (1024.0 * 1024.0);
}

// Body arrival to file written: the arguments read from the body, `data` decoded on the way (off the
// main thread in the application), then the command handler with its write (done inline here; the
// application gives a large write to a worker).
void BM_CapturedDownloadNativeShare(benchmark::State& state)
{
    BenchHome home;
    const auto services = services_in(home);
    measure(state, home, [&](std::string&& body) {
        auto call = vildra::ipc::complete_call(vildra::ipc::CallHead{"save_download",
                                                                     *vildra::url::Url::parse("https://vildra.test/"),
                                                                     std::nullopt, vildra::ipc::BodyKind::Json},
                                               std::move(body));
        auto* read = std::get_if<vildra::ipc::IpcCall>(&call);
        if (!read)
            return false;
        bool written = false;
        const vildra::app::Invoke invoke{
            {read->key, std::move(read->body)},
            vildra::app::InvokeResolver([&](bool ok, const nlohmann::json&) { written = ok; }),
            {}};
        vildra::desktop::answer_command(invoke, services);
        return written;
    });
}
BENCHMARK(BM_CapturedDownloadNativeShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Reading the arguments alone, the decoding of `data` included: the part the carrier does off the
// main thread.
void BM_CapturedDownloadArgumentsOnly(benchmark::State& state)
{
    BenchHome home;
    measure(state, home, [&](std::string&& body) {
        auto arguments = vildra::ipc::read_call_body(vildra::ipc::BodyKind::Json, std::move(body));
        benchmark::DoNotOptimize(arguments);
        return arguments.has_value();
    });
}
BENCHMARK(BM_CapturedDownloadArgumentsOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The floor: decoding the same base64 text and writing the file, nothing else.
void BM_DecodeAndWriteAlone(benchmark::State& state)
{
    BenchHome home;
    measure(state, home, [&](std::string&&) {
        auto bytes = vildra::base64::decode(data_text());
        return bytes && vildra::desktop::write_new_download(home.folder(), "big.bin", *bytes).has_value();
    });
}
BENCHMARK(BM_DecodeAndWriteAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
