// Measures base64 decoding of 64 MiB of text against memcpy of the 48 MiB of bytes it stands for.
#include "platform/base/base64/decode.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDecodedSize = 48u << 20;

std::string encode(const std::vector<std::byte>& bytes)
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = (bits << 8) | (k < n ? std::to_integer<unsigned>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

const std::vector<std::byte>& random_bytes()
{
    static const std::vector<std::byte> bytes = [] {
        std::vector<std::byte> out(kDecodedSize);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < out.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(out.data() + i, &word, 8);
        }
        return out;
    }();
    return bytes;
}

const std::string& text()
{
    static const std::string encoded = encode(random_bytes());
    return encoded;
}

// Into a buffer that is reused, as a caller decoding many texts would.
void decode_into_buffer(benchmark::State& state)
{
    const std::string& input = text();
    std::vector<std::byte> output(vildra::base64::decoded_capacity(input.size()));
    for (auto _ : state) {
        auto written = vildra::base64::decode_into(input, output);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The whole call as the download command makes it: a new buffer each time.
void decode_new_buffer(benchmark::State& state)
{
    const std::string& input = text();
    for (auto _ : state) {
        auto bytes = vildra::base64::decode(input);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void memcpy_decoded_size(benchmark::State& state)
{
    const std::vector<std::byte>& source = random_bytes();
    std::vector<std::byte> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// The same first touch of a new 48 MiB buffer that decode() pays, for a fair comparison with it.
void memcpy_new_buffer(benchmark::State& state)
{
    const std::vector<std::byte>& source = random_bytes();
    for (auto _ : state) {
        std::vector<std::byte> target(source.size());
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

}  // namespace

BENCHMARK(decode_into_buffer)->Name("base64_decode_into/64MiB_text")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_new_buffer)->Name("base64_decode/64MiB_text")->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_decoded_size)->Name("memcpy/48MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(memcpy_new_buffer)->Name("memcpy/48MiB_into_new_buffer")->Unit(benchmark::kMillisecond);
