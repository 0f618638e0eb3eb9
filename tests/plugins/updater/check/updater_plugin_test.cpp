// The updater plugin inside a built application: its settings check at build time, the updater it
// hands out, and a whole update (check, download, minisign verification, installation) against a
// loopback site with a package signed for real by the minisign tool.
#include "platform/plugins/updater/updater_plugin.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/app/application.hpp"
#include "tests/plugins/updater/http/loopback_server.hpp"
#include "tests/support/memory_backend.hpp"
#include "tests/support/table_environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace vildra::updater {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::LoopbackServer;
using testing::RecordedRequest;
using vildra::testing::MemoryBackend;
using vildra::testing::table_environment;

// Builds an application over an in-memory backend with a fixed identifier and version 1.1.2, and
// registers one UpdaterPlugin with the given options. A null section leaves the "updater" entry
// out of the plugin settings entirely, which is how the tests reach the no-section path. A failure
// from either builder creation or build is returned as it is.
[[nodiscard]] app::Result<app::Application> build_with(std::optional<nlohmann::json> section,
                                                       UpdaterPluginOptions options = {})
{
    auto builder = app::ApplicationBuilder::create(std::make_unique<MemoryBackend>(), [] { return app::InvokeKey{}; });
    if (!builder)
        return std::unexpected(builder.error());
    app::ApplicationContext context;
    context.settings.identifier = "test.vildra.desktop";
    // run_update later expects current_version() to report this 1.1.2, and the manifest offers
    // 1.2.0, so the check finds a newer version.
    context.product.version = semver::Version(1, 1, 2);
    if (section)
        context.settings.plugins.emplace("updater", *section);
    // The builder is moved out of the expected because plugin(...) and build(...) are chained on
    // an rvalue builder.
    return std::move(*builder).plugin(std::make_unique<UpdaterPlugin>(std::move(options))).build(std::move(context));
}

std::string read_file(const fs::path& path)
{
    // Binary mode returns the tarball bytes unchanged; a file that cannot be opened gives an empty
    // string, not an error.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void write_file(const fs::path& path, std::string_view text)
{
    // Parent folders are created first, so a nested path such as icons/old.png can be written in
    // one call.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the raw std::system status; callers compare it with 0, so any nonzero exit of tar,
// minisign or base64 fails the test.
int shell(const std::string& command) { return std::system(command.c_str()); }

// The http endpoint is refused while the application is built, and the builder reports it as
// PluginInitialization with the settings-unreadable prefix in front of the plugin's own text.
TEST(UpdaterPlugin, AnHttpEndpointFailsTheBuild)
{
    auto application =
        build_with(nlohmann::json{{"endpoints", {"http://vildra.ai/desktop/latest.json"}}, {"pubkey", "a2V5"}});
    ASSERT_FALSE(application);
    EXPECT_EQ(application.error().code, app::ErrorCode::PluginInitialization);
    EXPECT_EQ(application.error().message, "the configuration section of plugin `updater` cannot be read: "
                                           "The configured updater endpoint must use a secure protocol like `https`.");
}

TEST(UpdaterPlugin, NoEndpointsMeansNoUpdater)
{
    // Both a missing section and a section with a key but no endpoints must build successfully;
    // the failure only appears when an updater is asked for.
    for (const auto& section :
         {std::optional<nlohmann::json>(), std::optional<nlohmann::json>(nlohmann::json{{"pubkey", "a2V5"}})}) {
        auto application = build_with(section);
        ASSERT_TRUE(application);
        auto* plugin = application->handle().plugin<UpdaterPlugin>();
        ASSERT_NE(plugin, nullptr);
        auto updater = plugin->updater(application->handle());
        ASSERT_FALSE(updater);
        EXPECT_EQ(updater.error().code, UpdaterErrorCode::NoEndpoints);
        EXPECT_EQ(updater.error().detail, "Updater does not have any endpoints set.");
    }
}

// A valid https endpoint is not enough: without options.executable pointing into a bundle folder
// like the fixture's, the running test program is not found inside a bundle, so NoBundle comes
// back.
TEST(UpdaterPlugin, TheRunningTestProgramIsNoBundle)
{
    auto application =
        build_with(nlohmann::json{{"endpoints", {"https://vildra.ai/desktop/latest.json"}}, {"pubkey", "a2V5"}});
    ASSERT_TRUE(application);
    auto updater = application->handle().plugin<UpdaterPlugin>()->updater(application->handle());
    ASSERT_FALSE(updater);
    EXPECT_EQ(updater.error().code, UpdaterErrorCode::NoBundle);
}

// A bundle folder, a site serving a manifest and a package, and a key pair made for this test.
class UpdateRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty path means the temporary folder could not be made, and nothing else in the
        // fixture can work then.
        ASSERT_FALSE(m_root.empty());
        m_bundle = m_root / "apps" / "Vildra AI";
        // The empty marker file is written into both the bundle and the package; the success test
        // checks that it is still there after installation.
        write_file(m_bundle / ".vildra-bundle", "");
        write_file(m_bundle / "vildra-desktop", "old program");
        write_file(m_bundle / "icons" / "old.png", "old icon");
        // Two key pairs: the public half of "key" is what the settings trust, and "other" signs
        // the package in the wrong-key test.
        ASSERT_EQ(make_key("key"), 0);
        ASSERT_EQ(make_key("other"), 0);

        // The package's top folder has another name than the bundle: its contents replace the bundle.
        const fs::path staged = m_root / "stage" / "Vildra AI.app";
        write_file(staged / ".vildra-bundle", "");
        write_file(staged / "vildra-desktop", "new program 1.2.0");
        // The executable bits are set before packing, so tar records them in the archive.
        fs::permissions(staged / "vildra-desktop", fs::perms(0755));
        write_file(staged / "icons" / "icon.png", "new icon");
        // Single quotes keep the space in "Vildra AI.app" inside one shell word, and -C makes the
        // archive's top entry the .app folder rather than a full path.
        ASSERT_EQ(shell("tar -czf '" + (m_root / "package.tar.gz").string() + "' -C '" + (m_root / "stage").string() +
                        "' 'Vildra AI.app'"),
                  0);
        // The bytes are kept in memory because the site serves m_package, which some tests change
        // after SetUp.
        m_package = read_file(m_root / "package.tar.gz");
    }
    int make_key(const std::string& name)
    {
        // -W makes the secret key without a password, so signing needs no prompt; -f overwrites an
        // existing key; all output is silenced.
        return shell("minisign -G -W -f -p '" + (m_root / (name + ".pub")).string() + "' -s '" +
                     (m_root / (name + ".key")).string() + "' >/dev/null 2>&1");
    }
    std::string base64_of(const fs::path& file)
    {
        // The output goes through a file because shell() only returns the exit status; -w 0 keeps
        // the base64 text on one line.
        const fs::path out = m_root / "b64.txt";
        EXPECT_EQ(shell("base64 -w 0 '" + file.string() + "' > '" + out.string() + "'"), 0);
        return read_file(out);
    }
    // The base64 text of the package's signature file, made with `key_name`'s secret key.
    std::string signature_by(const std::string& key_name)
    {
        // The file on disk is signed, not m_package, so a test that edits m_package afterwards
        // serves bytes that no longer match this signature.
        const fs::path signature = m_root / "package.tar.gz.minisig";
        EXPECT_EQ(shell("minisign -S -s '" + (m_root / (key_name + ".key")).string() + "' -m '" +
                        (m_root / "package.tar.gz").string() + "' -x '" + signature.string() + "' >/dev/null 2>&1"),
                  0);
        return base64_of(signature);
    }

    // Builds the application with the loopback endpoint, then runs what the start-up task runs.
    [[nodiscard]] std::expected<void, UpdaterError> run_update(const std::string& signature,
                                                               std::string package_path = "/package.tar.gz")
    {
        // The site answers only two paths. The manifest points linux-x86_64 at package_path on
        // this same origin, so any other package_path lands in the 404 branch.
        LoopbackServer site([&](const RecordedRequest& request) {
            if (request.target == "/desktop/latest.json")
                return CannedResponse{
                    .status = 200,
                    .reason = "OK",
                    .headers = {},
                    .body = nlohmann::json{{"version", "1.2.0"},
                                           {"platforms",
                                            {{"linux-x86_64",
                                              {{"url", m_site_origin + package_path}, {"signature", signature}}}}}}
                                .dump()};
            if (request.target == "/package.tar.gz")
                return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = m_package};
            return CannedResponse{.status = 404, .reason = "Not Found", .headers = {}, .body = ""};
        });
        // The handler reads m_site_origin by reference when a request arrives, so setting it here,
        // after the server has started but before any request, is in time.
        m_site_origin = site.origin();
        // allowInsecureTransport lets the http loopback address pass the settings check that
        // refuses http in the first test.
        const nlohmann::json section{{"endpoints", {site.url("/desktop/latest.json")}},
                                     {"pubkey", base64_of(m_root / "key.pub")},
                                     {"allowInsecureTransport", true}};
        // The executable is placed inside m_bundle, so the updater resolves m_bundle as its
        // bundle. The empty environment table keeps the machine's proxy variables out of the
        // requests.
        auto application = build_with(section, UpdaterPluginOptions{.target = {},
                                                                    .executable = m_bundle / "vildra-desktop",
                                                                    .environment = table_environment({})});
        EXPECT_TRUE(application);
        if (!application)
            return updater_error(UpdaterErrorCode::InvalidSettings, application.error().message);
        const app::AppHandle& handle = application->handle();
        auto* plugin = handle.plugin<UpdaterPlugin>();
        auto updater = plugin->updater(handle);
        if (!updater)
            return std::unexpected(updater.error());
        EXPECT_EQ(updater->bundle_path(), m_bundle);
        EXPECT_EQ(updater->current_version(), semver::Version(1, 1, 2));
        // check() yields an optional inside the expected; an empty optional means no newer
        // version. The fixture counts that as a failed expectation but still returns success.
        auto update = updater->check();
        if (!update)
            return std::unexpected(update.error());
        EXPECT_TRUE(*update);
        if (!*update)
            return {};
        // The progress callback adds each chunk's size and ignores the total. The finish callback
        // runs when the download ends, before verification, which is why the wrong-key test still
        // sees m_finished set.
        return plugin->download_and_install(
            handle, **update, [this](std::size_t size, std::optional<std::uint64_t>) { m_received += size; },
            [this] { m_finished = true; });
    }

    // After a failed update, the old program and icon must still be there, and the bundle's parent
    // must hold only the bundle, with no staging or backup folder left beside it.
    void expect_old_bundle()
    {
        EXPECT_EQ(read_file(m_bundle / "vildra-desktop"), "old program");
        EXPECT_TRUE(fs::exists(m_bundle / "icons" / "old.png"));
        // Nothing was left beside the bundle either.
        std::vector<fs::path> beside;
        for (const auto& entry : fs::directory_iterator(m_bundle.parent_path()))
            beside.push_back(entry.path());
        EXPECT_EQ(beside, std::vector<fs::path>{m_bundle});
    }

    // Declared before m_root so that it is constructed first; m_root is initialized from it in
    // declaration order.
    vildra::testing::TempFolder m_folder{"updater-plugin"};
    const fs::path m_root = m_folder.path();
    fs::path m_bundle;
    std::string m_package;
    std::string m_site_origin;
    // What the download's callbacks saw.
    std::uint64_t m_received = 0;
    bool m_finished = false;
};

TEST_F(UpdateRoundTrip, ASignedPackageReplacesTheBundle)
{
    auto result = run_update(signature_by("key"));
    ASSERT_TRUE(result) << result.error().detail;
    // Equal to the package size, so progress counted every downloaded byte exactly once.
    EXPECT_EQ(m_received, m_package.size());
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(read_file(m_bundle / "vildra-desktop"), "new program 1.2.0");
    EXPECT_EQ(read_file(m_bundle / "icons" / "icon.png"), "new icon");
    // The old icon is gone, so the package's contents replaced the bundle instead of being merged
    // into it.
    EXPECT_FALSE(fs::exists(m_bundle / "icons" / "old.png"));
    EXPECT_TRUE(fs::exists(m_bundle / ".vildra-bundle"));
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(m_bundle.parent_path()))
        beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{m_bundle});
}

TEST_F(UpdateRoundTrip, APackageSignedWithAnotherKeyIsDropped)
{
    auto result = run_update(signature_by("other"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, UpdaterErrorCode::Signature);
    EXPECT_EQ(result.error().detail, "The signature was created with a different key than the one provided");
    // The package was downloaded whole before it was refused.
    EXPECT_EQ(m_received, m_package.size());
    EXPECT_TRUE(m_finished);
    expect_old_bundle();
}

TEST_F(UpdateRoundTrip, AChangedPackageFailsVerification)
{
    const std::string signature = signature_by("key");
    // The lowest bit of the last byte is flipped after signing, so the served package differs from
    // the signed file by one bit.
    m_package.back() = static_cast<char>(m_package.back() ^ 0x01);
    auto result = run_update(signature);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, UpdaterErrorCode::Signature);
    EXPECT_EQ(result.error().detail, "The signature verification failed");
    expect_old_bundle();
}

TEST_F(UpdateRoundTrip, AMissingPackageFailsTheDownload)
{
    // The manifest points to a path the site answers with 404, so the download fails with the
    // status text and the finish callback never runs.
    auto result = run_update(signature_by("key"), "/gone.tar.gz");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, UpdaterErrorCode::DownloadStatus);
    EXPECT_EQ(result.error().detail, "Download request failed with status: 404 Not Found");
    EXPECT_FALSE(m_finished);
    expect_old_bundle();
}

TEST_F(UpdateRoundTrip, ASignedArchiveThatIsNoTarballIsNotInstalled)
{
    // The file on disk is overwritten too, so the signature covers these exact bytes. Verification
    // passes, and the failure comes from unpacking, which gives Install.
    m_package = "signed, but not a gzip stream";
    write_file(m_root / "package.tar.gz", m_package);
    auto result = run_update(signature_by("key"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, UpdaterErrorCode::Install);
    expect_old_bundle();
}

}  // namespace
}  // namespace vildra::updater
