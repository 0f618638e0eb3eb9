// Tests of the access table generator, run as the build runs it: as a program in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/config/generator_run.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the access table generator as a separate program: each test gets a fresh scratch folder,
// and run builds the command line from a capability file, the fixed site domain "vildra.test", an
// output path in that folder and one --manifest pair per manifest, then any extra flags. The tests
// read back the exit status, the error text and the generated source. They check that the shipped
// manifests give the counts the build expects, that a wrong count or a missing manifest stops the
// run, and that malformed manifests are refused. Both paths here come from build-time definitions.
const fs::path kPermissionsFolder = VILDRA_PERMISSIONS_DIR;
const fs::path kCapability = VILDRA_CAPABILITY_FILE;

using vildra::testing::read_text;
using vildra::testing::RunResult;
using vildra::testing::TempFolder;
using vildra::testing::write_text;

class AccessGenerator : public ::testing::Test {
protected:
    // Writes text to a file of that name in the scratch folder and gives its full path for passing
    // to the generator.
    fs::path write(const std::string& name, std::string_view text)
    {
        const fs::path path = m_folder.path() / name;
        write_text(path, text);
        return path;
    }
    // The generator is always told to write here, so tests look for output at this one path.
    fs::path output() const { return m_folder.path() / "generated.cpp"; }

    // Passes every entry of the shipped permissions folder as a manifest, in directory order,
    // which is unspecified.
    static std::vector<std::string> shipped_manifests()
    {
        std::vector<std::string> paths;
        for (const auto& entry : fs::directory_iterator(kPermissionsFolder))
            paths.push_back(entry.path().string());
        return paths;
    }

    // Options come in this order: capability, site domain, output, the manifests, then extra; the
    // expected-count flags travel in extra.
    RunResult run(const fs::path& capability, const std::vector<std::string>& manifests,
                  const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{"--capability", capability.string(), "--site-domain",
                                           "vildra.test",  "--output",          output().string()};
        for (const auto& manifest : manifests) {
            arguments.push_back("--manifest");
            arguments.push_back(manifest);
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return vildra::testing::run_generator(VILDRA_ACCESS_TABLE_GENERATOR, arguments, m_folder.path());
    }

private:
    // gtest makes a new fixture for each test, so each test has its own folder.
    TempFolder m_folder{"vildra-generator"};
};

// The counts the build expects of the shipped manifests (config/VildraAddConfig.cmake).
constexpr int kManifests = VILDRA_EXPECTED_MANIFESTS;
constexpr int kPermissions = VILDRA_EXPECTED_PERMISSIONS;
constexpr int kKeys = VILDRA_EXPECTED_KEYS;
constexpr int kGrants = VILDRA_EXPECTED_GRANTS;
constexpr int kOpenerScope = VILDRA_EXPECTED_OPENER_SCOPE;

// Count flags take their numbers as text.
std::string text(int count) { return std::to_string(count); }

// Each flag pair pins one figure of the resolution; the plugin scope count is written as "opener="
// followed by a number.
const std::vector<std::string> kShippedCounts = {"--expect-manifests",    text(kManifests),
                                                 "--expect-permissions",  text(kPermissions),
                                                 "--expect-keys",         text(kKeys),
                                                 "--expect-grants",       text(kGrants),
                                                 "--expect-plugin-scope", "opener=" + text(kOpenerScope)};

TEST_F(AccessGenerator, ShippedManifestsResolveToTheExpectedCounts)
{
    // With the shipped manifests and every expected count the generator must succeed; on failure
    // its error text is shown.
    const auto result = run(kCapability, shipped_manifests(), kShippedCounts);
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::string source = read_text(output());
    EXPECT_NE(source.find("\"https://*.vildra.test\""), std::string::npos);
    EXPECT_NE(source.find("\"plugin:window|title\""), std::string::npos);
    // The site domain given on the command line must have replaced every placeholder.
    EXPECT_EQ(source.find("${SITE_DOMAIN}"), std::string::npos);
}

TEST_F(AccessGenerator, CountThatTheResolutionDoesNotGiveStopsTheBuild)
{
    struct Case {
        std::vector<std::string> counts;
        std::string message;
    };
    // Each case moves one expected figure by one and names the message the generator must print,
    // e.g. an expected key count of kKeys + 1 must be answered with "gives kKeys allowed keys, not
    // kKeys + 1".
    const Case cases[] = {
        {{"--expect-keys", text(kKeys + 1)}, "gives " + text(kKeys) + " allowed keys, not " + text(kKeys + 1)},
        {{"--expect-permissions", text(kPermissions + 1)},
         "gives " + text(kPermissions) + " permissions, not " + text(kPermissions + 1)},
        {{"--expect-manifests", text(kManifests + 1)},
         "gives " + text(kManifests) + " manifests, not " + text(kManifests + 1)},
        {{"--expect-grants", text(kGrants - 1)},
         "gives " + text(kGrants) + " grants per key, not " + text(kGrants - 1)},
        {{"--expect-plugin-scope", "opener=" + text(kOpenerScope + 1)},
         "gives " + text(kOpenerScope) + " allow values in the scope of opener, not " + text(kOpenerScope + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::error_code ignored;
        // Removes any earlier output, ignoring a missing file, so the check below shows this run
        // wrote nothing.
        fs::remove(output(), ignored);
        const auto result = run(kCapability, shipped_manifests(), c.counts);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(output()));
    }
}

TEST_F(AccessGenerator, MissingManifestBreaksTheResolution)
{
    std::vector<std::string> manifests;
    // Leaves out core-tray.json, so a permission naming "core:tray" no longer resolves.
    for (const auto& path : shipped_manifests()) {
        if (fs::path(path).filename() != "core-tray.json")
            manifests.push_back(path);
    }
    const auto result = run(kCapability, manifests, kShippedCounts);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("\"core:tray\", which does not exist"), std::string::npos) << result.errors;
}

TEST_F(AccessGenerator, RefusesManifestAndCapabilityFaults)
{
    // A minimal capability granting only demo:default, the default set of the manifest under test.
    const std::string capability = R"({"identifier": "c", "local": true, "remote": [], "windows": ["main"],
                                       "webviews": [], "permissions": ["demo:default"]})";
    struct Case {
        std::string manifest;
        std::string_view message;
    };
    // Each manifest has one fault: a bad command name (upper case, double underscore), no default
    // set, a default naming an unknown permission, a command given twice, a default set that
    // includes itself, a rules key, an unknown or missing key, a command scope, and JSON that does
    // not parse.
    const Case cases[] = {
        {R"({"key": "demo", "commands": ["Set-Title"], "default": []})", "is not a command name"},
        {R"({"key": "demo", "commands": ["set__title"], "default": []})", "is not a command name"},
        {R"({"key": "demo", "commands": ["run"]})", "has no default set"},
        {R"({"key": "demo", "commands": ["run"], "default": ["allow-walk"]})", "has no permission \"allow-walk\""},
        {R"({"key": "demo", "commands": ["run", "run"], "default": []})", "is given twice"},
        {R"({"key": "demo", "commands": [], "default": ["demo:default"]})", "in a loop"},
        {R"({"key": "demo", "commands": [], "rules": ["grant"], "default": []})", "a rule is"},
        {R"({"key": "demo", "commands": [], "default": [], "extra": 1})", "unknown key"},
        {R"({"key": "demo", "default": []})", "missing key"},
        {R"({"key": "demo", "commands": [], "default": ["allow-x"], "exceptions": [{"identifier": "allow-x",
            "allow": ["x"], "deny": [], "scope_allow": [{"url": "*"}]}]})",
         "command scopes are not supported"},
        {R"({"key": "demo", "commands": [})", "not valid JSON"},
    };
    // Written once; each case overwrites demo.json and passes only that manifest, with no expected
    // counts.
    const fs::path capability_path = write("capability.json", capability);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        const fs::path manifest = write("demo.json", c.manifest);
        const auto result = run(capability_path, {manifest.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
}

}  // namespace
