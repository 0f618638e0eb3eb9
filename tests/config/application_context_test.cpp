// Tests of the application context built from the constants of one configuration library.
//
// The build compiles this file twice, once against the shipped settings and once against the test
// settings; VILDRA_TEST_SUITE names the suite and VILDRA_EXPECTED_* are the settings that library was
// generated from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/application_context.hpp"
#include "config/build_settings.hpp"
#include "config/checked_parse.hpp"
#include "config/embedded_assets.hpp"
#include "config/icon_pixels.hpp"
#include "platform/base/base64/decode.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/fatal/named_thread.hpp"
#include "platform/base/semver/version.hpp"

// Names a suite after the settings under test, so the two executables' test names differ.
#define VILDRA_JOIN_NAMES(a, b) VILDRA_JOIN_NAMES_(a, b)
// Checks the ApplicationContext built by make_application_context from one generated configuration
// library and an empty asset set. The suite fixture builds the context once before its tests and
// drops it after, and each test reads one part: product data and version, settings and the updater
// section, the command access table, and the window icon pixels with their pre-scaled sizes.
// Free-standing tests cover the empty asset set, building the context on a named thread, and
// parse_version_or_stop failing in-process and on a thread. The two-step join expands
// VILDRA_TEST_SUITE before pasting, which a direct ## would not.
#define VILDRA_JOIN_NAMES_(a, b) a##b

namespace {

using vildra::app::ApplicationContext;
using vildra::semver::Version;

// Expected values handed in by the build, matching the settings the library was generated from.
constexpr std::string_view kExpectedSiteUrl = VILDRA_EXPECTED_SITE_URL;
constexpr std::string_view kExpectedSiteDomain = VILDRA_EXPECTED_SITE_DOMAIN;
constexpr std::string_view kExpectedIdentifier = VILDRA_EXPECTED_IDENTIFIER;
constexpr std::string_view kExpectedPubkey = VILDRA_EXPECTED_PUBKEY;

// Parses a version the test relies on; a failed parse records a failure and yields a default
// Version so the test can go on.
Version version(std::string_view text)
{
    auto parsed = Version::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? *parsed : Version{};
}

// Decodes base64 into a string byte for byte; bad input records a failure and gives an empty
// string.
std::string decode_base64_text(std::string_view text)
{
    auto bytes = vildra::base64::decode(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    if (!bytes)
        return {};
    std::string out;
    for (const std::byte b : *bytes)
        out.push_back(static_cast<char>(b));
    return out;
}

class VILDRA_TEST_SUITE : public ::testing::Test {
protected:
    // Built once for the whole suite and shared read-only by every test.
    static void SetUpTestSuite()
    {
        s_context = std::make_unique<ApplicationContext>(
            vildra::config::make_application_context(vildra::config::make_empty_asset_set()));
    }
    static void TearDownTestSuite() { s_context.reset(); }
    static const ApplicationContext& context() { return *s_context; }

    // Pixels are stored row by row, four bytes each with alpha last, so (x, y) = (1, 2) in a
    // 512-wide icon reads byte (2 × 512 + 1) × 4 + 3 = 4103; the index is computed in size_t.
    static std::uint8_t alpha(std::uint32_t x, std::uint32_t y)
    {
        const auto& icon = *context().default_window_icon;
        return icon.rgba[(std::size_t{y} * icon.width + x) * 4 + 3];
    }
    // Same indexing as alpha, returning all four bytes.
    static std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y)
    {
        const auto& icon = *context().default_window_icon;
        const std::size_t at = (std::size_t{y} * icon.width + x) * 4;
        return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
    }

private:
    // Inline static, so the suite's one context needs no out-of-class definition.
    static inline std::unique_ptr<ApplicationContext> s_context;
};

TEST_F(VILDRA_TEST_SUITE, ProductVersionIsTheProjectVersionInPrecedence)
{
    // Checks precedence: equal to the project version text, above its predecessor and its release
    // candidate, below the next patch and minor.
    const Version& v = context().product.version;
    EXPECT_EQ(v.major(), std::uint64_t{VILDRA_PROJECT_VERSION_MAJOR});
    EXPECT_EQ(v.minor(), std::uint64_t{VILDRA_PROJECT_VERSION_MINOR});
    EXPECT_EQ(v.patch(), std::uint64_t{VILDRA_PROJECT_VERSION_PATCH});
    EXPECT_TRUE(v.pre_release().empty());
    EXPECT_TRUE(v.build().empty());
    EXPECT_EQ(v, version(VILDRA_PROJECT_VERSION));
    // Guarded because the fields are unsigned: for patch 0 the predecessor would wrap around.
    if (v.patch() > 0) {
        EXPECT_GT(v, Version(v.major(), v.minor(), v.patch() - 1));
    }
    // The literal joins the project version with "-rc.1"; a pre-release ranks below its release.
    EXPECT_GT(v, version(VILDRA_PROJECT_VERSION "-rc.1"));
    EXPECT_LT(v, Version(v.major(), v.minor(), v.patch() + 1));
    EXPECT_LT(v, Version(v.major(), v.minor() + 1, 0));
}

TEST_F(VILDRA_TEST_SUITE, VersionTextsReadTheProjectVersion)
{
    // The same version appears as the settings' optional text, the product's printed version and
    // the kVersion constant.
    EXPECT_EQ(context().settings.version, std::optional<std::string>(VILDRA_PROJECT_VERSION));
    EXPECT_EQ(context().product.version.to_string(), VILDRA_PROJECT_VERSION);
    EXPECT_EQ(vildra::config::kVersion, VILDRA_PROJECT_VERSION);
}

TEST_F(VILDRA_TEST_SUITE, ProductInformation)
{
    const auto& product = context().product;
    EXPECT_EQ(product.name, "Vildra AI");
    EXPECT_EQ(product.authors, "");
    EXPECT_EQ(product.description, "Vildra AI desktop shell");
    EXPECT_EQ(product.package_name, "vildra-desktop");
    EXPECT_EQ(context().settings.product_name, std::optional<std::string>("Vildra AI"));
}

TEST_F(VILDRA_TEST_SUITE, SettingsBesideThePlugins)
{
    const auto& settings = context().settings;
    // The identifier depends on the settings under test; the other fields are the same in both
    // builds.
    EXPECT_EQ(settings.identifier, kExpectedIdentifier);
    EXPECT_EQ(settings.package_icons,
              (std::vector<std::string>{"icons/icon.icns", "icons/icon.ico", "icons/icon.png"}));
    EXPECT_TRUE(settings.declared_windows.empty());
    EXPECT_FALSE(settings.freeze_page_prototypes);
    EXPECT_FALSE(settings.publisher_name.has_value());
    EXPECT_FALSE(settings.rights_notice.has_value());
    EXPECT_FALSE(settings.frontend_url.has_value());
    EXPECT_FALSE(context().application_icon.has_value());
    EXPECT_FALSE(context().plugin_page_scripts.has_value());
    EXPECT_TRUE(context().access.check_app_commands);
}

// The remote grants of the command table name the domain of the settings this library was made from.
TEST_F(VILDRA_TEST_SUITE, CommandTableGrantsNameTheSettingsDomain)
{
    const auto& allowed = context().access.allowed;
    // The table size and each key's grant count are checked before entries are read; grants 1 and
    // 2 must be remote origins for the exact site and its subdomains.
    ASSERT_EQ(allowed.size(), std::size_t{VILDRA_EXPECTED_KEYS});
    for (const auto& [key, grants] : allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(grants.size(), std::size_t{VILDRA_EXPECTED_GRANTS});
        const auto* site = std::get_if<vildra::access::RemoteOrigin>(&grants[1].origin);
        const auto* subdomains = std::get_if<vildra::access::RemoteOrigin>(&grants[2].origin);
        ASSERT_NE(site, nullptr);
        ASSERT_NE(subdomains, nullptr);
        EXPECT_EQ(site->pattern_text, "https://" + std::string(kExpectedSiteDomain));
        EXPECT_EQ(subdomains->pattern_text, "https://*." + std::string(kExpectedSiteDomain));
    }
}

TEST_F(VILDRA_TEST_SUITE, BuildSettingsAreTheGeneratedOnes)
{
    EXPECT_EQ(vildra::config::kSiteUrl, kExpectedSiteUrl);
    EXPECT_EQ(vildra::config::kSiteDomain, kExpectedSiteDomain);
    EXPECT_EQ(vildra::config::kIdentifier, kExpectedIdentifier);
    EXPECT_EQ(vildra::config::kUpdaterPubkey, kExpectedPubkey);
    // SITE_URL and SITE_DOMAIN must name the very objects of the k-constants, not copies.
    EXPECT_EQ(&vildra::config::SITE_URL, &vildra::config::kSiteUrl);
    EXPECT_EQ(&vildra::config::SITE_DOMAIN, &vildra::config::kSiteDomain);
}

TEST_F(VILDRA_TEST_SUITE, PluginsHoldOnlyTheUpdater)
{
    const auto& plugins = context().settings.plugins;
    // Only updater appears; opener and window-state are absent.
    ASSERT_EQ(plugins.size(), 1u);
    EXPECT_EQ(plugins.begin()->first, "updater");
    EXPECT_FALSE(plugins.contains("opener"));
    EXPECT_FALSE(plugins.contains("window-state"));
}

TEST_F(VILDRA_TEST_SUITE, UpdaterSectionSerialisesWithSortedKeys)
{
    const nlohmann::json& section = context().settings.plugins.at("updater");
    const std::string endpoint = std::string(kExpectedSiteUrl) + "desktop/latest.json";

    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted by default, so items() visits them alphabetically
    // and dump writes the same order without spaces.
    for (const auto& item : section.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

    ASSERT_TRUE(section.at("endpoints").is_array());
    ASSERT_EQ(section.at("endpoints").size(), 1u);
    EXPECT_EQ(section.at("endpoints").at(0), endpoint);

    EXPECT_EQ(section.dump(), "{\"endpoints\":[\"" + endpoint + "\"],\"pubkey\":\"" + std::string(kExpectedPubkey) +
                                  "\",\"windows\":{\"installMode\":\"passive\"}}");
}

TEST_F(VILDRA_TEST_SUITE, UpdaterPubkeyIsAMinisignPublicKeyFile)
{
    // The key text is 152 characters of base64 that decode to a two-line file: an
    // untrusted-comment line, then the key line.
    const std::string pubkey = context().settings.plugins.at("updater").at("pubkey").get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    const std::string file = decode_base64_text(pubkey);

    const auto first_end = file.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
    const std::string key_line = file.substr(first_end + 1);
    // 56 base64 characters decode to 56 / 4 × 3 = 42 bytes: a two-byte algorithm tag, the key id
    // and the Ed25519 key.
    ASSERT_EQ(key_line.size(), 57u) << "a 56-character line and its line feed";
    EXPECT_EQ(key_line.back(), '\n');
    const std::string key = decode_base64_text(std::string_view(key_line).substr(0, 56));
    EXPECT_EQ(key.size(), 42u) << "algorithm, key id and Ed25519 key";
    EXPECT_TRUE(key.starts_with("Ed"));
}

TEST_F(VILDRA_TEST_SUITE, IconIsTheConstantPixelsWithTheirSize)
{
    ASSERT_TRUE(context().default_window_icon.has_value());
    const auto& icon = *context().default_window_icon;
    // 512 × 512 pixels × 4 bytes = 1,048,576.
    EXPECT_EQ(icon.width, 512u);
    EXPECT_EQ(icon.height, 512u);
    EXPECT_EQ(icon.rgba.size(), 1'048'576u);
    // The record refers to the constant data; it holds no copy.
    EXPECT_EQ(icon.rgba.data(), vildra::config::kIconRgba.data());
}

TEST_F(VILDRA_TEST_SUITE, WindowIconSizesAreTheIconScaledAtBuildTimeToWhatADesktopShows)
{
    // Every size must be square; sides run from 256 down to 16.
    const auto& sizes = context().settings.window_icon_sizes;
    std::vector<std::uint32_t> sides;
    for (const auto& size : sizes) {
        EXPECT_EQ(size.width, size.height);
        sides.push_back(size.width);
    }
    EXPECT_EQ(sides, (std::vector<std::uint32_t>{256, 128, 64, 48, 32, 24, 16}));
    ASSERT_EQ(sizes.size(), vildra::config::kIconSizes.size());

    // The pixels the start used to scale from the full-size icon, byte for byte, now constants that
    // the context only refers to.
    const auto& icon = *context().default_window_icon;
    // Deleter so each pixbuf is released on leaving scope.
    const auto unref = [](GdkPixbuf* pixbuf) { g_object_unref(pixbuf); };
    // Wraps the constant pixels without a copy and with no destroy function: alpha on, 8 bits per
    // channel, 2048 bytes per row.
    const std::unique_ptr<GdkPixbuf, decltype(unref)> full(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 512, 512, 512 * 4, nullptr, nullptr),
        unref);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto& size = sizes[i];
        const int side = static_cast<int>(size.width);
        SCOPED_TRACE(side);
        // Each size must point at its constant, not a copy.
        EXPECT_EQ(size.rgba.data(), vildra::config::kIconSizes[i].rgba.data());
        ASSERT_EQ(size.rgba.size(), std::size_t{size.width} * size.height * 4);
        const std::unique_ptr<GdkPixbuf, decltype(unref)> scaled(
            gdk_pixbuf_scale_simple(full.get(), side, side, GDK_INTERP_HYPER), unref);
        const guint8* expected = gdk_pixbuf_read_pixels(scaled.get());
        // The rowstride may exceed side × 4 through padding, so rows are compared one at a time,
        // each starting at y × stride in the scaled data.
        const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
        for (int y = 0; y < side; ++y)
            ASSERT_TRUE(std::equal(size.rgba.begin() + y * side * 4, size.rgba.begin() + (y + 1) * side * 4,
                                   expected + y * stride))
                << "row " << y;
    }
}

TEST_F(VILDRA_TEST_SUITE, IconCornersAreTransparent)
{
    // All four corner pixels must be fully transparent.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(511, 0), 0);
    EXPECT_EQ(alpha(0, 511), 0);
    EXPECT_EQ(alpha(511, 511), 0);
}

TEST_F(VILDRA_TEST_SUITE, IconDrawnAreaSpansColumns33To478AndRows46To465)
{
    // Starts beyond any pixel so the first non-transparent pixel sets all four bounds; after that
    // they only widen.
    std::uint32_t left = 512, top = 512, right = 0, bottom = 0;
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            if (alpha(x, y) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    EXPECT_EQ(left, 33u);
    EXPECT_EQ(right, 478u);
    EXPECT_EQ(top, 46u);
    EXPECT_EQ(bottom, 465u);
}

TEST_F(VILDRA_TEST_SUITE, IconPixelsAreRgbaWithStraightAlpha)
{
    using Rgba = std::array<std::uint8_t, 4>;
    // Inside the bubble beside the mark, and inside the mark where its strokes meet.
    EXPECT_EQ(pixel(60, 226), (Rgba{0xF0, 0x91, 0x35, 0xFF}));
    EXPECT_EQ(pixel(256, 300), (Rgba{0xFF, 0xFF, 0xFF, 0xFF}));
    // The mark lies inside the bubble, so a partly covered pixel lies on the bubble's rim, where only
    // the orange is drawn: with straight alpha its colour stays exactly orange.
    std::size_t partial = 0;
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            const Rgba p = pixel(x, y);
            // Only partly covered pixels are checked.
            if (p[3] == 0 || p[3] == 0xFF)
                continue;
            ++partial;
            // Alpha is zeroed on both sides so only the colour is compared.
            ASSERT_EQ((Rgba{p[0], p[1], p[2], 0}), (Rgba{0xF0, 0x91, 0x35, 0})) << "at " << x << "," << y;
        }
    }
    // Without any partly covered pixel the loop would prove nothing.
    EXPECT_GT(partial, 0u) << "the rim is anti-aliased";
}

// Not a fixture test: it makes its own empty set, prepares it, then tries lookups including empty,
// root, leading-slash and trailing-slash paths.
TEST(VILDRA_JOIN_NAMES(VILDRA_TEST_SUITE, Assets), EveryLookupOfTheEmptySetFindsNothing)
{
    auto assets = vildra::config::make_empty_asset_set();
    assets->prepare();
    for (std::string_view path : {"index.html", "", "/", "/index.html", "assets/app.js", "index.html/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(assets->lookup(path).has_value());
        EXPECT_TRUE(assets->page_hashes(path).empty());
    }
    EXPECT_TRUE(assets->entries().empty());
}

TEST_F(VILDRA_TEST_SUITE, ContextOwnsTheAssetSetItWasGiven)
{
    // The raw pointer taken before the move lets the test show the context holds that very object.
    auto assets = vildra::config::make_empty_asset_set();
    const vildra::app::AssetSet* given = assets.get();
    const ApplicationContext built = vildra::config::make_application_context(std::move(assets));
    EXPECT_EQ(built.assets.get(), given);
    EXPECT_FALSE(built.assets->lookup("index.html").has_value());
}

TEST_F(VILDRA_TEST_SUITE, ContextThreadBodyBuildsTheContextOnAnEightMebibyteThread)
{
    // Runs context_thread_body on its own thread with an 8 MiB stack, 8 × 1024 × 1024 bytes, and
    // gets its result back wrapped in an expected.
    auto result = vildra::fatal::run_on_named_thread("ctx-test", 8 * 1024 * 1024, [] {
        return vildra::config::context_thread_body(vildra::config::make_empty_asset_set());
    });
    ASSERT_TRUE(result.has_value());
    // The thread-built context must equal the suite's in version, identifier and plugins.
    EXPECT_EQ(result->product.version, context().product.version);
    EXPECT_EQ(result->settings.identifier, context().settings.identifier);
    EXPECT_EQ(result->settings.plugins, context().settings.plugins);
    ASSERT_NE(result->assets, nullptr);
}

// A version text that does not parse stops the thread with the fatal-error report: the unexpected-error
// message, ": " and the parse error's description.
TEST(VILDRA_JOIN_NAMES(VILDRA_TEST_SUITE, FailureDeathTest), UnparsableVersionStopsWithTheFatalReport)
{
    // Leading zeros in a numeric part are refused, so "1.01.2" gives the error whose message is
    // expected.
    auto error = Version::parse("1.01.2");
    ASSERT_FALSE(error.has_value());
    const std::string expected = std::string(vildra::fatal::kUnexpectedErrorMessage) + ": " + error.error().message();
    // The report is placed at the location the caller hands down: where the context is created.
    const auto where = std::source_location::current();
    const std::string location = ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + "\n";
    // The "threadsafe" death test style re-runs the test binary for the death statement instead of
    // forking a process that may hold threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with the fatal status, and its output must hold both the message and the
    // location.
    EXPECT_EXIT(vildra::config::parse_version_or_stop("1.01.2", where),
                ::testing::ExitedWithCode(vildra::fatal::kFatalExitStatus),
                ::testing::AllOf(::testing::HasSubstr(expected), ::testing::HasSubstr(location)));
}

TEST(VILDRA_JOIN_NAMES(VILDRA_TEST_SUITE, Failure), UnparsableVersionOnTheContextThreadFailsOnlyThatThread)
{
    // "1.1" lacks a patch part; on the runner's thread the failure comes back as an error with
    // code BodyFailed, not as an exit of the process.
    auto result = vildra::fatal::run_on_named_thread("ctx-fail-test", 8 * 1024 * 1024, [] {
        return vildra::config::parse_version_or_stop("1.1", std::source_location::current());
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, vildra::fatal::ThreadErrorCode::BodyFailed);
}

}  // namespace
