// Benchmarks of the update package's signature check and of unpacking a bundle archive.
#include "platform/plugins/updater/archive/extract_archive.hpp"
#include "platform/plugins/updater/verify/minisign.hpp"
#include "tests/plugins/updater/archive/tar_builder.hpp"
#include "tests/support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace tb = vildra::updater::test;

std::string base64(std::string_view bytes)
{
    // sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so
    // pop_back removes it and leaves only the base64 characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Turns key and signature bytes into a string so they can be joined with the text parts of the
// minisign layout.
std::string as_text(const unsigned char* bytes, std::size_t size)
{
    return {reinterpret_cast<const char*>(bytes), size};
}

// A key and a signature of `data` in the texts the configuration and the manifest carry, made with
// libsodium in the layout of the minisign files.
struct SignedPackage {
    std::vector<std::uint8_t> data;
    std::string signature_text;
    std::string key_text;
};

// Each call makes size random bytes and a fresh key pair, so the key and signature values differ
// from run to run while the layout stays fixed.
SignedPackage sign(std::size_t size, bool prehashed)
{
    SignedPackage out;
    out.data.resize(size);
    randombytes_buf(out.data.data(), out.data.size());

    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    // The same eight-byte key identifier goes into both the key and the signature, since
    // verification matches the two.
    const std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
    // The key text is base64 of the whole .pub file: a comment line, then base64 of "Ed", the key
    // identifier and the 32-byte public key.
    out.key_text = base64("untrusted comment: benchmark key\n" +
                          base64("Ed" + key_id + as_text(public_key, sizeof public_key)) + "\n");

    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The BLAKE2b digest of the whole data, 64 bytes at crypto_generichash_BYTES_MAX. It is signed
    // only in the prehashed form, marked "ED"; the "Ed" form signs the data itself.
    crypto_generichash(digest, sizeof digest, out.data.data(), out.data.size(), nullptr, 0);
    unsigned char signature[crypto_sign_BYTES];
    if (prehashed)
        crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key);
    else
        crypto_sign_detached(signature, nullptr, out.data.data(), out.data.size(), secret_key);
    const std::string comment = "timestamp:1700000000\tfile:package.tar.gz";
    // The global signature covers the data signature followed by the trusted comment, so
    // verification fails if the comment is altered.
    const std::string global_message = as_text(signature, sizeof signature) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key);
    out.signature_text = base64("untrusted comment: signature\n" +
                                base64((prehashed ? "ED" : "Ed") + key_id + as_text(signature, sizeof signature)) +
                                "\ntrusted comment: " + comment + "\n" + base64(as_text(global, sizeof global)) + "\n");
    return out;
}

void verify(benchmark::State& state, bool prehashed)
{
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium cannot start");
        return;
    }
    // The package is made before the loop, so generating the key, hashing and signing are not
    // timed.
    const SignedPackage package = sign(static_cast<std::size_t>(state.range(0)), prehashed);
    for (auto _ : state) {
        auto result = vildra::updater::verify_minisign(package.data, package.signature_text, package.key_text);
        // A failed verification ends the benchmark at once instead of timing failures.
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_VerifyPrehashed(benchmark::State& state) { verify(state, true); }
void BM_VerifyPlain(benchmark::State& state) { verify(state, false); }
// Runs at 1 MiB and 64 MiB, to show how the cost of each form grows with the amount of data it
// reads.
BENCHMARK(BM_VerifyPrehashed)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyPlain)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

// A bundle of `files` files of `file_size` bytes in 20 folders, plus a symbolic link per folder.
tb::Bytes bundle(int files, std::size_t file_size)
{
    std::vector<tb::Entry> entries{tb::folder("Vildra AI.app/")};
    std::string content(file_size, '\0');
    // Every file gets the same content, a fixed byte pattern computed from each position, so every
    // run builds the same package.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int folder = 0; folder < 20; ++folder) {
        const std::string path = "Vildra AI.app/Contents/part" + std::to_string(folder);
        entries.push_back(tb::folder(path + "/"));
        entries.push_back(tb::symlink(path + "/current", "file0"));
    }
    // Files go round-robin over the 20 folders by i % 20; for example, file45 lands in part5.
    for (int i = 0; i < files; ++i)
        entries.push_back(tb::file("Vildra AI.app/Contents/part" + std::to_string(i % 20) + "/file" + std::to_string(i),
                                   content, 0644));
    return tb::make_tar(entries);
}

void BM_ExtractBundle(benchmark::State& state)
{
    const int files = static_cast<int>(state.range(0));
    const std::size_t file_size = static_cast<std::size_t>(state.range(1));
    const tb::Bytes package = bundle(files, file_size);
    const vildra::testing::TempFolder scratch_folder("bench-extract");
    const fs::path& scratch = scratch_folder.path();
    // Each iteration unpacks into its own numbered folder, which is created before and removed
    // after the timed extraction.
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path destination = scratch / std::to_string(round++);
        fs::create_directory(destination);
        state.ResumeTiming();
        auto result = vildra::updater::extract_bundle_archive(package, destination);
        state.PauseTiming();
        fs::remove_all(destination);
        state.ResumeTiming();
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            break;
        }
    }
    // Throughput counts file content only (files × file_size); the package_bytes counter gives the
    // archive's full size, including its headers and link entries.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * files *
                            static_cast<std::int64_t>(file_size));
    state.counters["package_bytes"] = static_cast<double>(package.size());
}
// 2000 files of 4 KiB (about 8 MiB in many small files) against 100 files of 1 MiB (100 MiB in a
// few large ones).
BENCHMARK(BM_ExtractBundle)->Args({2000, 4096})->Args({100, 1 << 20})->Unit(benchmark::kMillisecond);

}  // namespace
