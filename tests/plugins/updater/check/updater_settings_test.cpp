// Reading the configuration's updater section, and the endpoint rule checked when the plugin starts.
#include "platform/plugins/updater/check/updater_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vildra::updater {
namespace {

using nlohmann::json;

// A fixed base64 text used as the pubkey; the reader keeps it unchanged, as the first test
// compares it byte for byte.
const std::string kKey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkK";

// Unknown keys such as somethingElse are ignored, installMode is read from the nested windows
// object, and both transport flags default to false.
TEST(UpdaterSettings, ReadsTheSectionTheContextBuilds)
{
    const json section = {{"endpoints", {"https://vildra.ai/desktop/latest.json"}},
                          {"pubkey", kKey},
                          {"windows", {{"installMode", "passive"}}},
                          {"somethingElse", 3}};
    auto settings = read_updater_settings(&section);
    ASSERT_TRUE(settings) << settings.error().detail;
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://vildra.ai/desktop/latest.json"});
    EXPECT_EQ(settings->pubkey, kKey);
    EXPECT_EQ(settings->windows_install_mode, "passive");
    EXPECT_FALSE(settings->allow_insecure_transport);
    EXPECT_FALSE(settings->accept_invalid_certificates);
}

TEST(UpdaterSettings, NoSectionKeepsTheDefaults)
{
    // A null pointer stands for a missing section and gives the defaults rather than an error.
    auto settings = read_updater_settings(nullptr);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->endpoints.empty());
    EXPECT_TRUE(settings->pubkey.empty());
}

TEST(UpdaterSettings, EveryEndpointMustUseHttpsUnlessInsecureTransportIsAllowed)
{
    // The refusal detail is the unreadable-settings prefix followed by the insecure-endpoint text,
    // the same message the plugin test gets from the build.
    const std::string refused = std::string(kSettingsUnreadable) + std::string(kInsecureEndpoint);
    EXPECT_EQ(refused, "the configuration section of plugin `updater` cannot be read: "
                       "The configured updater endpoint must use a secure protocol like `https`.");
    struct Case {
        json endpoints;
        bool insecure;
        bool accepted;
    };
    // The scheme check ignores case, so HTTPS passes, and placeholder braces in the path are
    // accepted. One http address among several refuses the whole list, and ftp is refused as well.
    // An empty array passes because there is no endpoint to check.
    const Case cases[] = {
        {{"https://vildra.ai/desktop/latest.json"}, false, true},
        {{"HTTPS://vildra.ai/{{target}}/{{arch}}/{{current_version}}"}, false, true},
        {{"http://vildra.ai/desktop/latest.json"}, false, false},
        {{"https://a.test/x", "http://b.test/y"}, false, false},
        {{"ftp://vildra.ai/latest.json"}, false, false},
        {{"http://127.0.0.1:8080/latest.json"}, true, true},
        {json::array(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoints.dump() + (c.insecure ? " insecure" : ""));
        const json section = {{"endpoints", c.endpoints}, {"pubkey", kKey}, {"allowInsecureTransport", c.insecure}};
        auto settings = read_updater_settings(&section);
        EXPECT_EQ(settings.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(settings.error().code, UpdaterErrorCode::InvalidSettings);
            EXPECT_EQ(settings.error().detail, refused);
        }
    }
}

TEST(UpdaterSettings, RefusesSectionsOfTheWrongShape)
{
    // Each case has the wrong shape: a section that is not an object, endpoints given as a string
    // or holding a number, a missing pubkey, a numeric pubkey, windows that is not an object, a
    // string flag, and an endpoint that is not a URL.
    const json cases[] = {
        json::array(),
        {{"endpoints", "https://vildra.ai/latest.json"}, {"pubkey", kKey}},
        {{"endpoints", {1}}, {"pubkey", kKey}},
        {{"endpoints", {"https://vildra.ai/latest.json"}}},
        {{"pubkey", 5}},
        {{"pubkey", kKey}, {"windows", "passive"}},
        {{"pubkey", kKey}, {"allowInsecureTransport", "yes"}},
        {{"pubkey", kKey}, {"endpoints", {"not a url"}}},
    };
    for (const auto& section : cases) {
        SCOPED_TRACE(section.dump());
        auto settings = read_updater_settings(&section);
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error().code, UpdaterErrorCode::InvalidSettings);
        EXPECT_TRUE(settings.error().detail.starts_with(kSettingsUnreadable)) << settings.error().detail;
    }
}

}  // namespace
}  // namespace vildra::updater
