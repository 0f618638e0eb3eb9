// The manifest's pieces: placeholder expansion, RFC 3339 dates, the JSON reader's duplicate record,
// the manifest reader's texts, and the choice of this system's package.
#include <gtest/gtest.h>

#include "platform/plugins/updater/check/endpoint_url.hpp"
#include "platform/plugins/updater/check/release_manifest.hpp"
#include "platform/plugins/updater/check/rfc3339.hpp"

namespace vildra::updater {
namespace {

// The third text is given an explicit length of 8 because it holds a NUL byte. '+' becomes %2B,
// and bytes below 0x20, 0x7F and bytes of 0x80 and above become uppercase %XX, one per byte. '~'
// and the space pass through unchanged.
TEST(EndpointUrl, EncodesTheVersionsControlPlusAndNonAsciiBytes)
{
    EXPECT_EQ(encode_version_for_url("1.1.2"), "1.1.2");
    EXPECT_EQ(encode_version_for_url("1.2.0-beta.1+build.7"), "1.2.0-beta.1%2Bbuild.7");
    EXPECT_EQ(encode_version_for_url(std::string_view("a\x00\x1f\x7f~ \xc3\xa9", 8)), "a%00%1F%7F~ %C3%A9");
}

TEST(EndpointUrl, ExpandsEncodedFormsFirstThenPlainOnesInOrder)
{
    // The fields are, in order, current version, target, arch and bundle type, as the first case
    // shows. The version's '+' comes out as %2B, so the version is encoded before it is inserted.
    const EndpointValues values{"1.1.2+7", "linux", "x86_64", "app"};
    struct Case {
        std::string_view endpoint;
        std::string_view expanded;
    };
    // The cases show four rules. Percent-encoded placeholders such as %7B%7Btarget%7D%7D are
    // replaced with the same values. Every occurrence is replaced, not just the first. Text
    // without placeholders is returned unchanged.
    const Case cases[] = {
        {"https://u.test/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}",
         "https://u.test/linux/x86_64/1.1.2%2B7?k=app"},
        {"https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
         "https://u.test/linux-x86_64/1.1.2%2B7"},
        {"https://u.test/{{target}}{{target}}", "https://u.test/linuxlinux"},
        {"https://u.test/desktop/latest.json", "https://u.test/desktop/latest.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint));
        EXPECT_EQ(expand_endpoint(c.endpoint, values), c.expanded);
    }
    // A value that holds a later placeholder is expanded again by that later replacement, and never by
    // an earlier one: the order is part of the rule.
    const EndpointValues tricky{"1.0.0", "{{arch}}", "{{target}}", "app"};
    // Trace: {{target}} is replaced first, giving "/{{arch}}/{{arch}}". Then {{arch}} becomes
    // "{{target}}" in both spots. The target replacement has already run, so those new {{target}}
    // texts stay.
    EXPECT_EQ(expand_endpoint("https://u.test/{{target}}/{{arch}}", tricky), "https://u.test/{{target}}/{{target}}");
}

TEST(EndpointUrl, AnExpandedTextThatIsNoUrlIsAnError)
{
    auto address = endpoint_url("https://[{{arch}}/latest.json", EndpointValues{"1.1.2", "linux", "x86_64", "app"});
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error().code, UpdaterErrorCode::InvalidEndpointUrl);
    auto good = endpoint_url("https://u.test/{{arch}}", EndpointValues{"1.1.2", "linux", "x86_64", "app"});
    ASSERT_TRUE(good);
    EXPECT_EQ(good->href(), "https://u.test/x86_64");
}

TEST(Rfc3339, ReadsValidDateTimes)
{
    struct Case {
        std::string_view text;
        DateTime expected;
    };
    // The DateTime fields are year, month, day, hour, minute, second, nanoseconds and offset in
    // minutes. For example, ".5" gives 500000000, "+02:00" gives 120 and "-05:30" gives -330.
    // Lowercase t and z are accepted, a second of 60 is allowed, and "-00:00" reads as offset 0.
    const Case cases[] = {
        {"2026-01-31T09:30:00Z", {2026, 1, 31, 9, 30, 0, 0, 0}},
        {"2026-01-31t09:30:00z", {2026, 1, 31, 9, 30, 0, 0, 0}},
        {"2024-02-29T23:59:60.5+02:00", {2024, 2, 29, 23, 59, 60, 500000000, 120}},
        {"2000-02-29T00:00:00.123456789-05:30", {2000, 2, 29, 0, 0, 0, 123456789, -330}},
        {"1999-12-31T23:59:59-00:00", {1999, 12, 31, 23, 59, 59, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << parsed.error().reason;
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(Rfc3339, RefusesAnythingElse)
{
    // The refusals cover a missing time, missing seconds, offset or fraction digits, a space
    // separator and one-digit fields. They also cover out-of-range fields, April 31, Feb 29 in
    // 2023 and in 1900 (a century not divisible by 400), more than nine fraction digits, an offset
    // without a colon or with hour 24, and any text before or after the date-time.
    const std::string_view cases[] = {
        "",
        "2026-01-31",
        "2026-01-31T09:30Z",
        "2026-01-31 09:30:00Z",
        "2026-1-31T09:30:00Z",
        "2026-13-01T09:30:00Z",
        "2026-00-01T09:30:00Z",
        "2026-04-31T09:30:00Z",
        "2023-02-29T09:30:00Z",
        "1900-02-29T09:30:00Z",
        "2026-01-31T24:00:00Z",
        "2026-01-31T09:60:00Z",
        "2026-01-31T09:30:61Z",
        "2026-01-31T09:30:00",
        "2026-01-31T09:30:00.Z",
        "2026-01-31T09:30:00.1234567890Z",
        "2026-01-31T09:30:00+0200",
        "2026-01-31T09:30:00+24:00",
        "2026-01-31T09:30:00Z ",
        "+2026-01-31T09:30:00Z",
    };
    for (auto text : cases) {
        SCOPED_TRACE(std::string(text));
        auto parsed = parse_rfc3339(text);
        ASSERT_FALSE(parsed);
        // Every refusal must carry a non-empty reason, because read_release_manifest appends it to
        // its own error text.
        EXPECT_FALSE(parsed.error().reason.empty());
    }
}

TEST(JsonWithDuplicates, RecordsRepeatedKeysByPointerAndKeepsTheLast)
{
    // Duplicates are recorded as JSON Pointers: the "/" in a key is escaped as ~1, and an array
    // element is named by its index. "/ok/k" occurs once and is not recorded. In each case the
    // last value read is the one kept.
    auto read = read_json_with_duplicates(
        R"({"version":"1","version":"2","platforms":{"a/b":{"url":"x","url":"y"}},"list":[{"k":1,"k":2}],"ok":{"k":1}})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->duplicates, (std::set<std::string>{"/version", "/platforms/a~1b/url", "/list/0/k"}));
    EXPECT_EQ(read->value["version"], "2");
    EXPECT_EQ(read->value["platforms"]["a/b"]["url"], "y");
    EXPECT_EQ(read->value["ok"]["k"], 1);
}

TEST(JsonWithDuplicates, RefusesTextThatIsNotOneJsonValue)
{
    for (std::string_view text :
         {"", "<html><body>Server error</body></html>", "{\"a\":1} x", "{\"a\":}", "{} {}", "\"\xff\""}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(read_json_with_duplicates(text));
    }
    // Surrounding whitespace, arrays, floats, null and booleans are all accepted.
    EXPECT_TRUE(read_json_with_duplicates(" {\"a\": [1, 2.5, null, true]}\n"));
}

// This reads the text as JSON and then as a manifest. A JSON failure is also flagged as a test
// failure, so every text passed here must be valid JSON, and any refusal has to come from
// read_release_manifest. InvalidJson is still returned so that the caller's checks see an error.
[[nodiscard]] std::expected<ReleaseManifest, UpdaterError> read(std::string_view text)
{
    auto document = read_json_with_duplicates(text);
    EXPECT_TRUE(document) << text;
    if (!document)
        return updater_error(UpdaterErrorCode::InvalidJson, document.error().detail);
    return read_release_manifest(*document);
}

// This is a top-level url and signature without braces. It is spliced in after a member and a
// comma, and it closes the object only together with the "}" appended after it.
constexpr std::string_view kPackage = R"("url":"https://vildra.test/p.tar.gz","signature":"c2ln")";

TEST(ReleaseManifest, ReadsTheVersionUnderEitherNameWithoutLeadingVs)
{
    struct Case {
        std::string text;
        std::string_view version;
    };
    // Any number of leading 'v's is stripped. "name" is read in place of "version". Prerelease and
    // build parts are kept as written.
    const Case cases[] = {
        {R"({"version":"1.2.0",)" + std::string(kPackage) + "}", "1.2.0"},
        {R"({"version":"v1.2.0",)" + std::string(kPackage) + "}", "1.2.0"},
        {R"({"version":"vv1.2.0",)" + std::string(kPackage) + "}", "1.2.0"},
        {R"({"name":"1.2.0",)" + std::string(kPackage) + "}", "1.2.0"},
        {R"({"version":"1.2.0-beta.1+b.3",)" + std::string(kPackage) + "}", "1.2.0-beta.1+b.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto manifest = read(c.text);
        ASSERT_TRUE(manifest) << manifest.error().detail;
        EXPECT_EQ(manifest->version.to_string(), c.version);
        ASSERT_TRUE(manifest->package);
        EXPECT_EQ(manifest->package->url, "https://vildra.test/p.tar.gz");
        EXPECT_EQ(manifest->package->signature, "c2ln");
    }
}

TEST(ReleaseManifest, ReadsNotesAndPublicationDate)
{
    auto manifest =
        read(R"({"version":"1.2.0","notes":"fixes","pub_date":"2026-12-01T10:00:00Z",)" + std::string(kPackage) + "}");
    ASSERT_TRUE(manifest) << manifest.error().detail;
    EXPECT_EQ(manifest->notes, "fixes");
    // pub_date_text keeps the text as sent, and pub_date holds its parsed value.
    EXPECT_EQ(manifest->pub_date_text, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(manifest->pub_date);
    EXPECT_EQ(manifest->pub_date->year, 2026);
}

TEST(ReleaseManifest, SaysWhatIsWrong)
{
    struct Case {
        std::string text;
        std::string_view error;
    };
    const std::string package(kPackage);
    // "version" and "name" count as one field, so any repeat or mix of the two reports `version`.
    // A missing url or signature at the top level gives the longer response message, while inside
    // a platform entry it gives "missing field". When both are missing, url is reported first.
    const Case cases[] = {
        {"{" + package + "}", "missing field `version`"},
        {R"({"version":"1.2.0","version":"1.3.0",)" + package + "}", "duplicate field `version`"},
        {R"({"version":"1.2.0","name":"1.2.0",)" + package + "}", "duplicate field `version`"},
        {R"({"name":"1.2.0","name":"1.2.0",)" + package + "}", "duplicate field `version`"},
        {R"({"version":"1.2.0","notes":"a","notes":"b",)" + package + "}", "duplicate field `notes`"},
        {R"({"version":"1.2.0","url":"https://a.test/p","url":"https://a.test/q","signature":"s"})",
         "duplicate field `url`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a.test/p","signature":"s","signature":"t"}}})",
         "duplicate field `signature`"},
        {R"({"version":"1.2.0","pub_date":"yesterday",)" + package + "}", "invalid value for `pub_date`: "},
        {R"({"version":"1.2.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.2.0","url":"https://a.test/p"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.2.0"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a.test/p"}}})", "missing field `signature`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto manifest = read(c.text);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error().code, UpdaterErrorCode::InvalidManifest);
        // The pub_date detail ends with the date parser's reason, which varies, so only its prefix
        // is compared.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(manifest.error().detail.starts_with(c.error)) << manifest.error().detail;
        } else {
            EXPECT_EQ(manifest.error().detail, c.error);
        }
    }
}

TEST(ReleaseManifest, RefusesValuesOfTheWrongKind)
{
    const std::string package(kPackage);
    // Each of these texts is valid JSON but has the wrong shape. The top level is not an object,
    // the version is not a three-part version text, or notes, url, signature or platforms has the
    // wrong kind of value. Each one must fail as InvalidManifest.
    const std::string cases[] = {
        "[]",
        R"("1.2.0")",
        R"({"version":"1.2",)" + package + "}",
        R"({"version":"one",)" + package + "}",
        R"({"version":120,)" + package + "}",
        R"({"version":"1.2.0","notes":7,)" + package + "}",
        R"({"version":"1.2.0","url":"not a url","signature":"s"})",
        R"({"version":"1.2.0","url":"https://a.test/p","signature":false})",
        R"({"version":"1.2.0","platforms":[]})",
        R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://a.test/p"}})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto manifest = read(text);
        ASSERT_FALSE(manifest);
        EXPECT_EQ(manifest.error().code, UpdaterErrorCode::InvalidManifest);
    }
}

TEST(ReleaseManifest, ChoosesTheFirstPlatformKeyPresent)
{
    const auto keys = platform_keys("darwin", "aarch64", "app");
    // Keys run from most specific to least: target-arch-bundle first, then target-arch.
    EXPECT_EQ(keys, (std::vector<std::string>{"darwin-aarch64-app", "darwin-aarch64"}));
    struct Case {
        std::string platforms;
        std::string_view url;
    };
    // The choice follows the order of the keys, not the order in the JSON. In the second case
    // "darwin-aarch64" comes first in the text, yet the -app entry wins. Entries for other systems
    // are ignored.
    const Case cases[] = {
        {R"({"darwin-aarch64":{"url":"https://a.test/short","signature":"s1"}})", "https://a.test/short"},
        {R"({"darwin-aarch64":{"url":"https://a.test/short","signature":"s1"},
             "darwin-aarch64-app":{"url":"https://a.test/long","signature":"s2"}})",
         "https://a.test/long"},
        {R"({"darwin-aarch64-app":{"url":"https://a.test/long","signature":"s2"},
             "linux-x86_64":{"url":"https://a.test/linux","signature":"s3"}})",
         "https://a.test/long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platforms);
        // A top-level package is ignored once there are platforms.
        auto manifest =
            read(R"({"version":"1.2.0","url":"https://a.test/top","signature":"t","platforms":)" + c.platforms + "}");
        ASSERT_TRUE(manifest) << manifest.error().detail;
        auto package = choose_package(*manifest, keys);
        ASSERT_TRUE(package) << package.error().detail;
        EXPECT_EQ(package->url, c.url);
    }
}

TEST(ReleaseManifest, PlatformsWithoutEitherKeyNameBoth)
{
    auto manifest =
        read(R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a.test/w","signature":"s"}}})");
    ASSERT_TRUE(manifest) << manifest.error().detail;
    auto package = choose_package(*manifest, platform_keys("linux", "x86_64", "app"));
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().code, UpdaterErrorCode::MissingPlatform);
    // The detail lists every key that was tried, in the order it was tried.
    EXPECT_EQ(package.error().detail,
              "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the response "
              "`platforms` object");
}

}  // namespace
}  // namespace vildra::updater
