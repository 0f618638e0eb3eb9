// The whole update of a 100 MiB package from a loopback server (download, minisign verification,
// installation over a bundle), stage by stage, beside the command-line tools doing the same work on the
// same package in the same run: `curl -o`, `minisign -V` and `tar xzf`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/app/application.hpp"
#include "platform/plugins/updater/archive/extract_archive.hpp"
#include "platform/plugins/updater/check/download_package.hpp"
#include "platform/plugins/updater/install/install_bundle.hpp"
#include "platform/plugins/updater/updater_plugin.hpp"
#include "platform/plugins/updater/verify/minisign.hpp"
#include "tests/plugins/updater/http/loopback_server.hpp"
#include "tests/support/memory_backend.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vildra;
using updater::testing::CannedResponse;
using updater::testing::LoopbackServer;
using updater::testing::RecordedRequest;
using vildra::testing::MemoryBackend;

// 100 MiB, that is 104,857,600 bytes. It is the raw size of the bundle's files before packing, and
// because the data is random it is also close to the packed size.
constexpr std::size_t kPayloadBytes = 100u * 1024 * 1024;

// Runs the command through the shell and returns std::system's status, which every caller compares
// with 0 for success.
int shell(const std::string& command) { return std::system(command.c_str()); }

// Reads the whole file as raw bytes; a file that does not open gives an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Single quotes keep a path with spaces, such as "Vildra AI.app", as one shell word.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Made once: a bundle of incompressible data packed to about 100 MiB, its signature, the server, the app.
struct World {
    // The large file's size, chosen so that it and 400 files of 16384 bytes add up to
    // kPayloadBytes: 104,857,600 − 6,553,600 = 98,304,000 bytes.
    static constexpr std::uintmax_t program_bytes = kPayloadBytes - 400 * 16384;
    vildra::testing::TempFolder folder{"updater-bench"};
    fs::path root = folder.path();
    fs::path package_file;
    fs::path signature_file;
    fs::path public_key_file;
    std::string package;
    std::string signature_text;   // base64 of the .minisig file
    std::string public_key_text;  // base64 of the .pub file
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<app::Application> application;

    World()
    {
        // An empty path means the temporary folder could not be made, and none of the steps below
        // can work without it.
        if (root.empty())
            std::abort();
        const fs::path staged = root / "stage" / "Vildra AI.app";
        fs::create_directories(staged / "lib");
        // The marker name is the same one fresh_bundle writes and BM_UpdaterInstall's layout
        // names.
        std::ofstream(staged / ".vildra-bundle") << "";
        // One large program file and a few hundred small ones, as a real bundle has.
        bool ok = shell("head -c " + std::to_string(program_bytes) + " /dev/urandom > " +
                        quoted(staged / "vildra-desktop") + " && chmod 755 " + quoted(staged / "vildra-desktop")) == 0;
        // seq 400 names the small files part1 to part400, which is why check_installed looks for
        // part400.
        ok = ok && shell("for i in $(seq 400); do head -c 16384 /dev/urandom > " + quoted(staged / "lib") +
                         "/part$i; done") == 0;
        package_file = root / "package.tar.gz";
        ok =
            ok && shell("tar -czf " + quoted(package_file) + " -C " + quoted(root / "stage") + " 'Vildra AI.app'") == 0;
        public_key_file = root / "key.pub";
        // -W makes the key pair without a password and -f overwrites any earlier key files, so the
        // command needs no input.
        ok = ok && shell("minisign -G -W -f -p " + quoted(public_key_file) + " -s " + quoted(root / "key.sec") +
                         " >/dev/null 2>&1") == 0;
        signature_file = root / "package.tar.gz.minisig";
        ok = ok && shell("minisign -S -s " + quoted(root / "key.sec") + " -m " + quoted(package_file) + " -x " +
                         quoted(signature_file) + " >/dev/null 2>&1") == 0;
        // -w 0 writes each base64 text on one unwrapped line, the form the update's signature and
        // pubkey fields take.
        ok = ok && shell("base64 -w 0 " + quoted(signature_file) + " > " + quoted(root / "sig.b64") +
                         " && base64 -w 0 " + quoted(public_key_file) + " > " + quoted(root / "pub.b64")) == 0;
        // A failure in any step leaves the package or its signature unusable, so the run stops
        // rather than time a broken setup.
        if (!ok)
            std::abort();
        package = read_file(package_file);
        signature_text = read_file(root / "sig.b64");
        public_key_text = read_file(root / "pub.b64");
        // The server answers every request, whatever its path, with the whole package. The lambda
        // reads package through this, which lives as long as the static World.
        server = std::make_unique<LoopbackServer>([this](const RecordedRequest&) {
            return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = package};
        });

        // The application carries only the updater plugin, at version 1.1.2, the version the
        // update's user agent names.
        auto builder =
            app::ApplicationBuilder::create(std::make_unique<MemoryBackend>(), [] { return app::InvokeKey{}; });
        app::ApplicationContext context;
        context.product.version = semver::Version(1, 1, 2);
        auto built = std::move(*builder).plugin(std::make_unique<updater::UpdaterPlugin>()).build(std::move(context));
        if (!built)
            std::abort();
        application = std::make_unique<app::Application>(std::move(*built));
    }
    // The update record for one install into bundle: the loopback URL of the package and the
    // base64 signature and key texts made above.
    updater::Update update(const fs::path& bundle) const
    {
        updater::Update u;
        u.download_url = server->url("/package.tar.gz");
        u.signature = signature_text;
        u.pubkey = public_key_text;
        u.bundle_path = bundle;
        u.http.user_agent = "vildra-updater/1.1.2";
        return u;
    }

    // The figures only count when the new bundle really is in place, its large file whole.
    // Untimed.
    void check_installed(benchmark::State& state, const fs::path& bundle) const
    {
        // Pausing keeps the file checks out of the measured time of the iteration that calls it.
        state.PauseTiming();
        std::error_code ec;
        // The error_code form of file_size returns a value instead of throwing when the file is
        // missing, so a missing program simply fails the size comparison.
        if (fs::file_size(bundle / "vildra-desktop", ec) != program_bytes || !fs::exists(bundle / "lib" / "part400"))
            state.SkipWithError("the installed bundle is not the package's");
        state.ResumeTiming();
    }

    // A fresh small bundle to be replaced.
    fs::path fresh_bundle(const std::string& name) const
    {
        const fs::path bundle = root / "apps" / name / "Vildra AI";
        // Removing the parent folder clears whatever an earlier iteration installed or left beside
        // the bundle, so each install replaces the same three-byte program.
        fs::remove_all(bundle.parent_path());
        fs::create_directories(bundle);
        std::ofstream(bundle / ".vildra-bundle") << "";
        std::ofstream(bundle / "vildra-desktop") << "old";
        return bundle;
    }
};

World& world()
{
    // The World is built on the first call, which each benchmark makes before its timed loop.
    // Generating, packing and signing the package is therefore never timed, and the one World
    // serves every benchmark in the run.
    static World instance;
    return instance;
}

void set_bytes(benchmark::State& state)
{
    // Every stage is measured against the packed package's size, so the throughputs of download,
    // verification and installation compare with each other and with the tools.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(world().package.size()));
}

void BM_UpdaterWhole(benchmark::State& state)
{
    World& w = world();
    const auto* plugin = w.application->handle().plugin<updater::UpdaterPlugin>();
    for (auto _ : state) {
        // The fresh bundle and the update record are prepared untimed; only download_and_install
        // is counted.
        state.PauseTiming();
        const fs::path bundle = w.fresh_bundle("whole");
        const updater::Update update = w.update(bundle);
        state.ResumeTiming();
        auto result = plugin->download_and_install(w.application->handle(), update, {}, {});
        if (!result)
            state.SkipWithError(result.error().detail.c_str());
        w.check_installed(state, bundle);
    }
    set_bytes(state);
}

void BM_UpdaterDownload(benchmark::State& state)
{
    World& w = world();
    const updater::Update update = w.update(w.root / "unused");
    for (auto _ : state) {
        auto body = updater::download_package(update, {}, {});
        // A body whose size differs from the package's counts as a failed download even when the
        // call itself succeeds.
        if (!body || body->size() != w.package.size())
            state.SkipWithError("download failed");
        // DoNotOptimize keeps the downloaded body from being treated as unused.
        benchmark::DoNotOptimize(body);
    }
    set_bytes(state);
}

// Runs the tool's command once per iteration; the figure is over the package's size.
void run_tool(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        // Each timed iteration includes starting the shell and the tool; a failure is reported
        // with the command that failed.
        if (shell(command) != 0)
            state.SkipWithError(("failed: " + command).c_str());
    }
    set_bytes(state);
}

void BM_CurlDownload(benchmark::State& state)
{
    World& w = world();
    // curl writes to the same file on every iteration, overwriting the last download.
    run_tool(state, "curl -s -o " + quoted(w.root / "curl.tar.gz") + " " + w.server->url("/package.tar.gz"));
}

void BM_UpdaterVerify(benchmark::State& state)
{
    World& w = world();
    // A view over the package string's bytes, so each iteration verifies the same buffer without a
    // copy.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(w.package.data()),
                                              w.package.size());
    for (auto _ : state) {
        if (!updater::verify_minisign(bytes, w.signature_text, w.public_key_text))
            state.SkipWithError("verification failed");
    }
    set_bytes(state);
}

void BM_MinisignVerify(benchmark::State& state)
{
    World& w = world();
    // -q silences the success message. The tool also reads the package and key from disk on each
    // run, while BM_UpdaterVerify works on them in memory.
    run_tool(state, "minisign -V -q -p " + quoted(w.public_key_file) + " -m " + quoted(w.package_file) + " -x " +
                        quoted(w.signature_file));
}

void BM_UpdaterInstall(benchmark::State& state)
{
    World& w = world();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(w.package.data()),
                                              w.package.size());
    updater::InstallSeams seams;
    // Wraps extract_bundle_archive so that its error becomes the plain message string the seam
    // returns.
    seams.extract = [](std::span<const std::uint8_t> data,
                       const fs::path& destination) -> std::expected<void, std::string> {
        if (auto extracted = updater::extract_bundle_archive(data, destination); !extracted)
            return std::unexpected(extracted.error().message);
        return {};
    };
    // Every privileged step fails with "not here", so the install only succeeds if install_bundle
    // needs no privileged step for a bundle in the temporary folder.
    seams.run_privileged = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected("not here");
    };
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path bundle = w.fresh_bundle("install");
        state.ResumeTiming();
        const updater::BundleLayout layout{.executable = "vildra-desktop", .marker = ".vildra-bundle"};
        if (auto installed = updater::install_bundle(bytes, bundle, layout, seams); !installed)
            state.SkipWithError(installed.error().message.c_str());
        w.check_installed(state, bundle);
    }
    set_bytes(state);
}

void BM_TarExtract(benchmark::State& state)
{
    World& w = world();
    const fs::path target = w.root / "tar-out";
    for (auto _ : state) {
        state.PauseTiming();
        // The output folder is emptied and recreated untimed, so tar always unpacks into an empty
        // folder.
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        if (shell("tar -xzf " + quoted(w.package_file) + " -C " + quoted(target)) != 0)
            state.SkipWithError("tar failed");
    }
    set_bytes(state);
}

}  // namespace

// Each benchmark runs five iterations, because every one moves about 100 MiB. Real time is used
// because curl, minisign and tar work in child processes, whose CPU time the benchmark's own
// timing does not include.
BENCHMARK(BM_UpdaterWhole)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UpdaterVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MinisignVerify)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UpdaterInstall)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TarExtract)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
