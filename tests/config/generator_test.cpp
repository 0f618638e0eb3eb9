// Tests of the two build-time generators, run as the build runs them: as programs in a scratch folder.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/config/generator_run.hpp"

namespace {

namespace fs = std::filesystem;

// This fixed base64 text is the --pubkey that the generator accepts; the first test expects it
// copied verbatim into kUpdaterPubkey.
constexpr std::string_view kPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREEyMDkyQzY3RUFFMTk0NApSV1JFR2E1K3hwSWcybjBpYWZxKzIzTlh0Yj"
    "hIVm9jNU1zdEtnejdVRjdQTnV2a0dQdlFXRG5FVQo=";

using vildra::testing::read_text;
using vildra::testing::RunResult;
using vildra::testing::TempFolder;
using vildra::testing::write_text;

// The program's standard error lands in stderr.txt in `folder` and comes back in `errors`;
// `status` is -1 when the program did not exit normally.
RunResult run(const std::string& program, const std::vector<std::string>& arguments, const fs::path& folder)
{
    return vildra::testing::run_generator(program, arguments, folder);
}

// ---- config_generator

class ConfigGenerator : public ::testing::Test {
protected:
    // This is a full set of valid options; each test copies it and changes or removes one entry.
    // The configuration path VILDRA_APP_CONFIG comes from the build.
    std::map<std::string, std::string> options() const
    {
        return {
            {"--config", VILDRA_APP_CONFIG},    {"--site-url", "https://example.test/"},
            {"--site-domain", "example.test"},  {"--identifier", "test.example.desktop"},
            {"--pubkey", std::string(kPubkey)}, {"--output", output().string()},
        };
    }
    // The map is flattened into name and value pairs, so the options are passed in the map's
    // sorted order of names, not the order in which they were written.
    RunResult generate(const std::map<std::string, std::string>& options) const
    {
        std::vector<std::string> arguments;
        for (const auto& [name, value] : options) {
            arguments.push_back(name);
            arguments.push_back(value);
        }
        return run(VILDRA_CONFIG_GENERATOR, arguments, m_folder.path());
    }
    // Runs the generator on a configuration file of the given text.
    RunResult generate_from(std::string_view config_text) const
    {
        // Each call overwrites app.json in the scratch folder and points only --config at it,
        // keeping the other options valid.
        const fs::path config = m_folder.path() / "app.json";
        write_text(config, config_text);
        auto changed = options();
        changed["--config"] = config.string();
        return generate(changed);
    }
    // gtest makes a fresh fixture for each test, so each test has its own TempFolder and starts
    // without this file.
    fs::path output() const { return m_folder.path() / "generated.cpp"; }

private:
    TempFolder m_folder{"vildra-generator"};
};

// Each constant must appear as a brace-initialised literal. Most values come from the options; the
// version, names, updater fields and icon list come from the configuration file. The icon list
// must be written one per line with four spaces of indent.
TEST_F(ConfigGenerator, WritesEveryConstantOfTheSettingsAndTheConfiguration)
{
    const RunResult result = generate(options());
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string source = read_text(output());
    for (std::string_view line : {
             "kSiteUrl{\"https://example.test/\"}",
             "kSiteDomain{\"example.test\"}",
             "kIdentifier{\"test.example.desktop\"}",
             "kVersion{\"1.1.2\"}",
             "kProductName{\"Vildra AI\"}",
             "kProductDescription{\"Vildra AI desktop shell\"}",
             "kPackageName{\"vildra-desktop\"}",
             "kAuthors{\"\"}",
             "kUpdaterEndpointPath{\"desktop/latest.json\"}",
             "kUpdaterWindowsInstallMode{\"passive\"}",
             "\"icons/icon.icns\",\n    \"icons/icon.ico\",\n    \"icons/icon.png\",\n",
         }) {
        EXPECT_NE(source.find(line), std::string::npos) << line;
    }
    EXPECT_NE(source.find("kUpdaterPubkey{\"" + std::string(kPubkey) + "\"}"), std::string::npos);
}

// The product name holds Q, a quote, a backslash, "?", é and a newline. é is the UTF-8 bytes 0xC3
// 0xA9, octal 303 and 251, "?" is 0x3F, octal 077, and the newline is 012. An empty icon list must
// become an empty initialiser.
TEST_F(ConfigGenerator, EscapesTextsIntoLiteralsThatKeepEveryByte)
{
    const RunResult result = generate_from(R"({"productName": "Q\"\\?\u00e9\n", "version": "1.1.2",
        "package": {"name": "p", "description": "d", "authors": "a", "icons": []},
        "updater": {"endpointPath": "e", "windows": {"installMode": "m"}}})");
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string source = read_text(output());
    // Quote and backslash escaped, "?" (trigraphs) and every byte outside printable ASCII as octal.
    EXPECT_NE(source.find(R"(kProductName{"Q\"\\\077\303\251\012"})"), std::string::npos) << source;
    EXPECT_NE(source.find("kPackageIcons{}"), std::string::npos);
}

// One refused setting: `name` labels the trace and `message` is the text that standard error must
// contain.
struct RefusedCase {
    std::string_view name;
    std::string_view option;  // the option to change, or "" to change the configuration text
    std::string_view value;
    std::string_view message;
};

TEST_F(ConfigGenerator, RefusesBadSettingsAndWritesNothing)
{
    const RefusedCase cases[] = {
        {"site address without final slash", "--site-url", "https://example.test", "must end with \"/\""},
        {"empty domain", "--site-domain", "", "the site domain must not be empty"},
        {"empty identifier", "--identifier", "", "the application identifier must not be empty"},
        {"key that is not base64", "--pubkey", "not base64!", "(it is not base64)"},
        // "hello\nworld\n"
        {"key without its comment line", "--pubkey", "aGVsbG8Kd29ybGQK", "must begin with \"untrusted comment: \""},
        // "untrusted comment: x\nshort\n"
        {"key line of the wrong length", "--pubkey", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKc2hvcnQK", "must be 56 characters"},
        // "untrusted comment: x\n" then 56 characters of base64 of 42 bytes that begin with "Xx"
        {"key of another algorithm", "--pubkey",
         "dW50cnVzdGVkIGNvbW1lbnQ6IHgKV0hoQlFVRkJRVUZCUVVGQlFVRkJRVUZCUVVGQlFVRkJRVUZCUVVGQlFVRkJRVUZCUVVGQlFVRkIK",
         "must hold an Ed25519 key"},
    };
    // Every case shares one output path. A case that wrongly wrote the file would also make later
    // cases fail their check that it is absent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = options();
        changed[std::string(c.option)] = c.value;
        const RunResult result = generate(changed);
        // Exit status 1 is the generator's refusal. The message must still be reported on standard
        // error, and no file must be written.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(output()));
    }
}

// A missing option is refused the same way as a bad value, with status 1 and the option's name in
// the message.
TEST_F(ConfigGenerator, RefusesMissingOptions)
{
    auto missing = options();
    missing.erase("--output");
    const RunResult result = generate(missing);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("option --output is missing"), std::string::npos) << result.errors;
}

TEST_F(ConfigGenerator, RefusesConfigurationFaults)
{
    constexpr std::string_view kGoodPackage =
        R"("package": {"name": "p", "description": "d", "authors": "", "icons": ["i"]})";
    constexpr std::string_view kGoodUpdater = R"("updater": {"endpointPath": "e", "windows": {"installMode": "m"}})";
    // Each case breaks exactly one of the version, package or updater fragments while the others
    // stay valid. The messages name keys by their dotted path from "config".
    const auto config = [&](std::string_view version, std::string_view package, std::string_view updater) {
        return "{" + std::string(version) + ", " + std::string(package) + ", " + std::string(updater) +
               R"(, "productName": "n"})";
    };
    const struct {
        std::string name;
        std::string text;
        std::string message;
    } cases[] = {
        {"not JSON", "{\"productName\": ", "not valid JSON"},
        {"unknown key",
         config(R"("version": "1.1.2")",
                R"("package": {"name": "p", "description": "d", "authors": "", "icons": [], "extra": 1})",
                kGoodUpdater),
         "unknown key config.package.extra"},
        {"missing key", config(R"("version": "1.1.2")", kGoodPackage, R"("updater": {"endpointPath": "e"})"),
         "missing key config.updater.windows"},
        {"text of the wrong type", config(R"("version": 112)", kGoodPackage, kGoodUpdater),
         "config.version must be a text"},
        {"list of the wrong type",
         config(R"("version": "1.1.2")", R"("package": {"name": "p", "description": "d", "authors": "", "icons": [1]})",
                kGoodUpdater),
         "config.package.icons must be an array of texts"},
        {"section that is not an object", config(R"("version": "1.1.2")", kGoodPackage, R"("updater": [])"),
         "config.updater must be an object"},
        {"endpoint path with a leading slash",
         config(R"("version": "1.1.2")", kGoodPackage,
                R"("updater": {"endpointPath": "/e", "windows": {"installMode": "m"}})"),
         "must not begin with \"/\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = generate_from(c.text);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(output()));
    }
}

// ---- icon_pixels_generator

struct GeneratedPixels {
    // These are the array's numbers widened to unsigned, four per pixel in RGBA order.
    std::vector<unsigned> bytes;
    unsigned width = 0;
    unsigned height = 0;
};

// The numbers of the array `name` in a generated pixel file.
std::vector<unsigned> array_numbers(const std::string& source, const std::string& name)
{
    // If the declaration is not found, the finds that start from npos also return npos, so the one
    // check below covers all three.
    std::vector<unsigned> bytes;
    // The name is followed directly by '[', so "kPixels" matches only the full-size array, never
    // the numbered kPixels<N> arrays of the scaled sizes.
    const auto declared = source.find("std::uint8_t " + name + "[");
    const auto open = source.find("= {", declared);
    const auto close = source.find("};", open);
    if (declared == std::string::npos || open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "no array " << name << " in:\n" << source.substr(0, 2000);
        return bytes;
    }
    // open + 3 skips "= {". The loop reads number-then-separator pairs until the stream fails.
    std::istringstream numbers(source.substr(open + 3, close - open - 3));
    unsigned value = 0;
    char comma = 0;
    while (numbers >> value >> comma)
        bytes.push_back(value);
    return bytes;
}

// Reads back the full-size pixels of a generated pixel file.
GeneratedPixels parse_generated(const std::string& source)
{
    GeneratedPixels pixels;
    pixels.bytes = array_numbers(source, "kPixels");
    const auto number_after = [&](std::string_view marker) {
        const auto at = source.find(marker);
        // A missing marker gives 0, which then fails the width and height checks. stoul reads the
        // leading digits and stops at the first character that is not one, such as ';'.
        return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(source.substr(at + marker.size())));
    };
    pixels.width = number_after("kIconWidth = ");
    pixels.height = number_after("kIconHeight = ");
    return pixels;
}

// Reads back the list of scaled sizes, in its order, each with the numbers of its array.
std::vector<GeneratedPixels> parse_sizes(const std::string& source)
{
    std::vector<GeneratedPixels> sizes;
    // Each match is one entry of the sizes list. Group 1 names the array whose numbers are
    // fetched, and groups 2 and 3 are its width and height. The iterator yields matches in source
    // order.
    static const std::regex entry(R"(\{\.rgba = (kPixels\d+), \.width = (\d+), \.height = (\d+)\})");
    for (auto it = std::sregex_iterator(source.begin(), source.end(), entry); it != std::sregex_iterator(); ++it)
        sizes.push_back({array_numbers(source, (*it)[1]), static_cast<unsigned>(std::stoul((*it)[2])),
                         static_cast<unsigned>(std::stoul((*it)[3]))});
    return sizes;
}

// Writes a PNG of the given sample layout (2 x 1 unless told) with libpng's simplified interface.
bool write_png(const fs::path& path, png_uint_32 format, const std::vector<std::uint8_t>& samples,
               const std::vector<std::uint8_t>& colormap = {}, png_uint_32 width = 2, png_uint_32 height = 1)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    // The colormap is given as RGBA, four bytes per entry, so eight bytes make two entries.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 4);
    // A row stride of 0 lets libpng work it out from the width and format, and a null colormap
    // means the image has none.
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, samples.data(), 0,
                                                 colormap.empty() ? nullptr : colormap.data()) != 0;
    png_image_free(&image);
    return written;
}

// Every layout must come out as straight RGBA at 2 x 1. RGB gains alpha 255, grey is copied into
// all three colour channels, and palette indices {1, 0} are resolved through the colormap, entry 1
// first. Colours are not premultiplied, so a transparent pixel keeps its colour.
TEST(IconPixelsGenerator, ExpandsEveryLayoutToStraightRgba)
{
    const struct {
        std::string name;
        png_uint_32 format;
        std::vector<std::uint8_t> samples;
        std::vector<std::uint8_t> colormap;
        std::vector<unsigned> rgba;
    } cases[] = {
        {"RGBA, a transparent pixel keeps its colour",
         PNG_FORMAT_RGBA,
         {10, 20, 30, 255, 200, 100, 50, 0},
         {},
         {10, 20, 30, 255, 200, 100, 50, 0}},
        {"RGB gains an opaque alpha", PNG_FORMAT_RGB, {1, 2, 3, 250, 251, 252}, {}, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"grey with alpha", PNG_FORMAT_GA, {7, 128, 240, 0}, {}, {7, 7, 7, 128, 240, 240, 240, 0}},
        {"grey", PNG_FORMAT_GRAY, {0, 99}, {}, {0, 0, 0, 255, 99, 99, 99, 255}},
        {"palette with transparency",
         PNG_FORMAT_RGBA_COLORMAP,
         {1, 0},
         {9, 8, 7, 255, 60, 70, 80, 0},
         {60, 70, 80, 0, 9, 8, 7, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder{"vildra-generator"};
        const fs::path png = folder.path() / "in.png";
        ASSERT_TRUE(write_png(png, c.format, c.samples, c.colormap));
        const fs::path out = folder.path() / "out.cpp";
        const RunResult result = run(VILDRA_ICON_PIXELS_GENERATOR, {png.string(), out.string()}, folder.path());
        ASSERT_EQ(result.status, 0) << result.errors;
        const GeneratedPixels pixels = parse_generated(read_text(out));
        EXPECT_EQ(pixels.width, 2u);
        EXPECT_EQ(pixels.height, 1u);
        EXPECT_EQ(pixels.bytes, c.rgba);
    }
}

// This is a 1 x 3 grey column of 10, 20 and 30, written top to bottom. The output must start with
// 10, which shows that the first stored row is the top one.
TEST(IconPixelsGenerator, RowsRunFromTheTop)
{
    TempFolder folder{"vildra-generator"};
    const fs::path png = folder.path() / "in.png";
    ASSERT_TRUE(write_png(png, PNG_FORMAT_GRAY, {10, 20, 30}, {}, 1, 3));
    const fs::path out = folder.path() / "out.cpp";
    ASSERT_EQ(run(VILDRA_ICON_PIXELS_GENERATOR, {png.string(), out.string()}, folder.path()).status, 0);
    const GeneratedPixels pixels = parse_generated(read_text(out));
    EXPECT_EQ(pixels.bytes, (std::vector<unsigned>{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}));
}

// What GdkPixbuf's hyperbolic filter makes of straight RGBA pixels: the scaling the window icon's
// sizes need, which the generator does at build time.
std::vector<unsigned> scaled_at_run_time(const std::vector<std::uint8_t>& rgba, int width, int height, int side)
{
    // gdk_pixbuf_new_from_data wraps the vector's bytes without taking them (no destroy function
    // is given), as 8-bit RGB with alpha and a row stride of width * 4. The vector must therefore
    // outlive `source`.
    const auto unref = [](GdkPixbuf* pixbuf) { g_object_unref(pixbuf); };
    const std::unique_ptr<GdkPixbuf, decltype(unref)> source(
        gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4, nullptr, nullptr),
        unref);
    const std::unique_ptr<GdkPixbuf, decltype(unref)> scaled(
        gdk_pixbuf_scale_simple(source.get(), side, side, GDK_INTERP_HYPER), unref);
    std::vector<unsigned> bytes;
    const guint8* pixels = gdk_pixbuf_read_pixels(scaled.get());
    const int stride = gdk_pixbuf_get_rowstride(scaled.get());
    // The scaled pixbuf's row stride can be wider than side * 4, so rows are copied one at a time
    // and any padding is dropped.
    for (int y = 0; y < side; ++y)
        bytes.insert(bytes.end(), pixels + y * stride, pixels + y * stride + side * 4);
    return bytes;
}

TEST(IconPixelsGenerator, WritesEachSizeScaledWithTheHyperbolicFilterInTheOrderGiven)
{
    // 4 x 4: the left half opaque red, the right half transparent blue; the full size stays as it was.
    std::vector<std::uint8_t> rgba;
    // Pixels with x < 2 are (255, 0, 0, 255) and the others are (0, 0, 255, 0).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(x < 2 ? 255 : 0), 0, static_cast<std::uint8_t>(x < 2 ? 0 : 255),
                         static_cast<std::uint8_t>(x < 2 ? 255 : 0)});
    TempFolder folder{"vildra-generator"};
    const fs::path png = folder.path() / "in.png";
    ASSERT_TRUE(write_png(png, PNG_FORMAT_RGBA, rgba, {}, 4, 4));
    const fs::path out = folder.path() / "out.cpp";
    // The sides 2, 1 and 3 are given out of order; the sizes list must keep that order, and each
    // size must equal GdkPixbuf's run-time scaling byte for byte.
    const RunResult result =
        run(VILDRA_ICON_PIXELS_GENERATOR, {png.string(), out.string(), "2", "1", "3"}, folder.path());
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string source = read_text(out);
    // The full-size pixels must be the input unchanged.
    EXPECT_EQ(parse_generated(source).bytes, std::vector<unsigned>(rgba.begin(), rgba.end()));
    const std::vector<GeneratedPixels> sizes = parse_sizes(source);
    ASSERT_EQ(sizes.size(), 3u) << source.substr(source.find("kSizes"));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const unsigned side = std::vector<unsigned>{2, 1, 3}[i];
        SCOPED_TRACE(side);
        EXPECT_EQ(sizes[i].width, side);
        EXPECT_EQ(sizes[i].height, side);
        EXPECT_EQ(sizes[i].bytes, scaled_at_run_time(rgba, 4, 4, static_cast<int>(side)));
    }
    // Colours are weighed by their alpha: the transparent blue does not tint the red.
    EXPECT_EQ((std::vector<unsigned>(sizes[0].bytes.begin(), sizes[0].bytes.begin() + 3)),
              (std::vector<unsigned>{255, 0, 0}));
    // At 1 x 1, red stays 255 and blue stays 0 because the blue pixels have zero alpha and weigh
    // nothing. Alpha is about half of 255, so it must lie between 100 and 155.
    EXPECT_EQ(sizes[1].bytes[0], 255u);
    EXPECT_EQ(sizes[1].bytes[2], 0u);
    EXPECT_GT(sizes[1].bytes[3], 100u);
    EXPECT_LT(sizes[1].bytes[3], 155u);
}

// With no sides given, the generator still writes the file, with an empty sizes list.
TEST(IconPixelsGenerator, WithoutSizesTheListIsEmpty)
{
    TempFolder folder{"vildra-generator"};
    const fs::path png = folder.path() / "in.png";
    ASSERT_TRUE(write_png(png, PNG_FORMAT_GRAY, {0, 99}));
    const fs::path out = folder.path() / "out.cpp";
    ASSERT_EQ(run(VILDRA_ICON_PIXELS_GENERATOR, {png.string(), out.string()}, folder.path()).status, 0);
    const std::string source = read_text(out);
    EXPECT_TRUE(parse_sizes(source).empty());
    EXPECT_NE(source.find("kIconSizes{};"), std::string::npos) << source;
}

TEST(IconPixelsGenerator, RefusesASizeThatIsNotOneToFourThousandNinetySixOrIsRepeated)
{
    TempFolder folder{"vildra-generator"};
    const fs::path png = folder.path() / "in.png";
    ASSERT_TRUE(write_png(png, PNG_FORMAT_GRAY, {0, 99}));
    const fs::path out = folder.path() / "out.cpp";
    // The bad sides are zero, one above 4096, a negative number, a trailing unit, an empty
    // argument and a repeated 32. The trace shows the last side, which is "32" for the repeat.
    const std::vector<std::string> bad[] = {{"0"}, {"4097"}, {"-16"}, {"16px"}, {""}, {"32", "16", "32"}};
    for (const auto& sides : bad) {
        SCOPED_TRACE(sides.back());
        std::vector<std::string> arguments{png.string(), out.string()};
        arguments.insert(arguments.end(), sides.begin(), sides.end());
        const RunResult result = run(VILDRA_ICON_PIXELS_GENERATOR, arguments, folder.path());
        // Exit status 2 marks bad arguments, unlike the 1 for an unreadable input, and in either
        // case no file is written.
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.errors.find("icon_pixels_generator: "), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(IconPixelsGenerator, RefusesWhatIsNotAPngAndWritesNothing)
{
    TempFolder folder{"vildra-generator"};
    const fs::path bad = folder.path() / "bad.png";
    write_text(bad, "GIF89a, not a PNG");
    const fs::path out = folder.path() / "out.cpp";
    // Both a file that is not a PNG and a path that does not exist are refused with status 1 and
    // the generator's prefix on standard error.
    for (const fs::path& input : {bad, folder.path() / "missing.png"}) {
        SCOPED_TRACE(input.string());
        const RunResult result = run(VILDRA_ICON_PIXELS_GENERATOR, {input.string(), out.string()}, folder.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find("icon_pixels_generator: "), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
