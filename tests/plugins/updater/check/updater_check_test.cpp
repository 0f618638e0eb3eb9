// The release check and the package download against real loopback endpoints.
#include "platform/plugins/updater/check/updater.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/plugins/updater/check/download_package.hpp"
#include "tests/plugins/updater/http/loopback_server.hpp"
#include "tests/support/table_environment.hpp"

namespace vildra::updater {
namespace {

using testing::CannedResponse;
using testing::LoopbackServer;
using testing::RecordedRequest;
using vildra::testing::table_environment;

CannedResponse json_answer(std::string body)
{
    // This is a 200 answer that declares JSON, so only its body varies between tests.
    return CannedResponse{
        .status = 200, .reason = "OK", .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

// A site whose paths answer as the test says; other paths 404.
class Site {
public:
    // The handler captures this, so a Site must stay where it was built. m_routes is declared
    // before m_server, so the server is destroyed first and its handler never outlives the map.
    Site()
        : m_server([this](const RecordedRequest& request) {
              auto found = m_routes.find(request.target);
              if (found == m_routes.end())
                  return CannedResponse{
                      .status = 404, .reason = "Not Found", .headers = {}, .body = "<h1>missing</h1>"};
              return found->second;
          })
    {
    }
    // A second route for the same path replaces the first. Lookup is by the exact request target.
    void route(const std::string& path, CannedResponse response) { m_routes[path] = std::move(response); }
    std::string url(std::string_view path) const { return m_server.url(path); }
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }

private:
    std::map<std::string, CannedResponse> m_routes;  // filled before the first request
    LoopbackServer m_server;
};

// The version text must parse as semver, because its parse result is dereferenced directly.
// "/opt/vildra" comes back as bundle_path. With the default target, the tests below expect linux,
// x86_64 and app.
Updater make_updater(std::vector<std::string> endpoints, UpdateTarget target = {}, std::string version = "1.1.2")
{
    UpdaterSettings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = "a2V5";
    settings.allow_insecure_transport = true;  // loopback endpoints speak plain http
    return Updater(settings, *semver::Version::parse(version), "/opt/vildra", std::move(target), table_environment({}));
}

std::string manifest(std::string_view version,
                     std::string_view rest = R"("url":"https://vildra.test/p.tar.gz","signature":"c2ln")")
{
    // The version is inserted verbatim, so a 'v' prefix or build part reaches the reader
    // unchanged. The default rest is a top-level package.
    return "{\"version\":\"" + std::string(version) + "\"," + std::string(rest) + "}";
}

TEST(UpdaterCheck, DecidesByVersionPrecedence)
{
    struct Case {
        std::string_view offered;
        std::string_view current;
        bool update;
    };
    // Equal versions are no update, and a prerelease sorts below its release. Numeric identifiers
    // compare as numbers (11 above 2), fewer identifiers sort lower (beta below beta.1), and
    // alphanumeric sorts above numeric (alpha.1 above 1). Build parts count here: +build.2 is
    // newer than +build.1, but no build part is not newer than +build.1.
    const Case cases[] = {
        {"1.1.2", "1.1.2", false},
        {"1.1.1", "1.1.2", false},
        {"0.9.9", "1.1.2", false},
        {"1.1.3", "1.1.2", true},
        {"1.2.0", "1.1.2", true},
        {"v1.2.0", "1.1.2", true},
        {"vv1.2.0", "1.1.2", true},
        {"1.2.0-beta.1", "1.1.2", true},
        {"1.2.0-beta.1", "1.2.0", false},
        {"1.2.0-beta.2", "1.2.0-beta.1", true},
        {"1.2.0-beta.11", "1.2.0-beta.2", true},
        {"1.2.0-beta", "1.2.0-beta.1", false},
        {"1.2.0-alpha.1", "1.2.0-1", true},
        {"1.1.2+build.2", "1.1.2+build.1", true},
        {"1.1.2", "1.1.2+build.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + " against " + std::string(c.current));
        Site site;
        site.route("/latest.json", json_answer(manifest(c.offered)));
        auto result = make_updater({site.url("/latest.json")}, {}, std::string(c.current)).check();
        ASSERT_TRUE(result) << result.error().detail;
        // The outer result fails only on error. An empty inner value means no update.
        ASSERT_EQ(result->has_value(), c.update);
        if (c.update) {
            EXPECT_EQ((*result)->current_version.to_string(), c.current);
            EXPECT_EQ((*result)->download_url, "https://vildra.test/p.tar.gz");
            EXPECT_EQ((*result)->signature, "c2ln");
            // bundle_path comes from the Updater's constructor argument, and pubkey comes from the
            // settings.
            EXPECT_EQ((*result)->bundle_path, "/opt/vildra");
            EXPECT_EQ((*result)->pubkey, "a2V5");
        }
    }
}

TEST(UpdaterCheck, ReadsTheVersionUnderTheMemberName)
{
    Site site;
    site.route("/latest.json",
               json_answer(R"({"name":"v1.2.0","notes":"n","url":"https://vildra.test/p","signature":"s"})"));
    auto result = make_updater({site.url("/latest.json")}).check();
    ASSERT_TRUE(result) << result.error().detail;
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->version.to_string(), "1.2.0");
    EXPECT_EQ((*result)->notes, "n");
    // raw_json keeps the member as sent, 'v' included, while version has it stripped.
    EXPECT_EQ((*result)->raw_json["name"], "v1.2.0");
}

TEST(UpdaterCheck, SendsAcceptJsonAndItsOwnUserAgentToTheExpandedAddress)
{
    Site site;
    site.route("/linux/x86_64/1.1.2/app", json_answer(manifest("1.0.0")));
    // Every placeholder is expanded before the request is sent. The offered 1.0.0 is older, so
    // there is no update, but exactly one request is still made.
    auto result = make_updater({site.url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}")}).check();
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_FALSE(*result);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/linux/x86_64/1.1.2/app");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "vildra-updater/1.1.2");
}

TEST(UpdaterCheck, TheUserAgentNamesTheUpdatersOwnVersionWhateverTheApplicationsIs)
{
    Site site;
    site.route("/latest.json", json_answer(manifest("1.0.0")));
    for (const char* application_version : {"1.1.2", "1.2.0", "2.0.0-beta.1"}) {
        SCOPED_TRACE(application_version);
        auto result = make_updater({site.url("/latest.json")}, {}, application_version).check();
        ASSERT_TRUE(result) << result.error().detail;
        // The site is shared across iterations, so back() is this iteration's request. The agent
        // stays at 1.1.2 whatever version the application reports.
        EXPECT_EQ(site.requests().back().header("User-Agent"), "vildra-updater/1.1.2");
    }
}

TEST(UpdaterCheck, AManifestLargerThan16MiBIsRefusedAndAtTheLimitRead)
{
    // A manifest padded with blanks to the size asked for.
    auto padded = [](std::size_t size) {
        std::string body = manifest("1.2.0");
        // The spaces follow the closing brace and count as trailing whitespace in JSON, so only
        // the size changes. The size asked for must be at least the manifest's length.
        body.resize(size, ' ');
        return body;
    };
    Site site;
    site.route("/limit.json", json_answer(padded(kManifestLimit)));
    site.route("/over.json", json_answer(padded(kManifestLimit + 1)));

    auto at_limit = make_updater({site.url("/limit.json")}).check();
    ASSERT_TRUE(at_limit) << at_limit.error().detail;
    EXPECT_TRUE(*at_limit);

    // Refused at once: a second endpoint is not asked.
    auto over = make_updater({site.url("/over.json"), site.url("/limit.json")}).check();
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, UpdaterErrorCode::ManifestTooLarge);
    EXPECT_EQ(over.error().detail,
              "the release JSON from " + site.url("/over.json") + " is larger than 16 MiB and was refused");
    // over.json is the last request, so limit.json was never fetched after the refusal.
    EXPECT_EQ(site.requests().back().target, "/over.json");
}

TEST(UpdaterCheck, PicksThePackageOfThisSystem)
{
    const std::string short_only = R"("platforms":{"darwin-aarch64":{"url":"https://a.test/short","signature":"s1"}})";
    const std::string both = R"("platforms":{"darwin-aarch64":{"url":"https://a.test/short","signature":"s1"},)"
                             R"("darwin-aarch64-app":{"url":"https://a.test/long","signature":"s2"}})";
    const UpdateTarget darwin{"darwin", "aarch64", "app"};
    struct Case {
        std::string rest;
        std::string_view url;
        std::string_view signature;
    };
    // When both keys are present, the -app entry wins. When only the short key is present, the
    // check falls back to it.
    const Case cases[] = {{short_only, "https://a.test/short", "s1"}, {both, "https://a.test/long", "s2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        Site site;
        site.route("/latest.json", json_answer(manifest("1.2.0", c.rest)));
        auto result = make_updater({site.url("/latest.json")}, darwin).check();
        ASSERT_TRUE(result) << result.error().detail;
        ASSERT_TRUE(*result);
        EXPECT_EQ((*result)->download_url, c.url);
        EXPECT_EQ((*result)->signature, c.signature);
    }
}

TEST(UpdaterCheck, PlatformsLackingBothKeysFailEvenForAnOlderVersion)
{
    // The missing platform is reported for a newer, an older and an equal version alike, so an
    // offer that would not be an update still fails.
    for (std::string_view version : {"1.2.0", "1.0.0", "1.1.2"}) {
        SCOPED_TRACE(std::string(version));
        Site site;
        site.route("/latest.json",
                   json_answer(manifest(
                       version, R"("platforms":{"darwin-aarch64":{"url":"https://a.test/d","signature":"s"}})")));
        auto result = make_updater({site.url("/latest.json")}).check();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, UpdaterErrorCode::MissingPlatform);
        EXPECT_EQ(result.error().detail,
                  "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in the "
                  "response `platforms` object");
    }
}

TEST(UpdaterCheck, StatusesAndBodies)
{
    struct Case {
        const char* name;
        CannedResponse answer;
        bool no_update;  // otherwise the check fails with `code`
        UpdaterErrorCode code;
    };
    // A 204 means no update. A 404 or 500 gives NoValidRelease even when the 500 body is a newer
    // valid manifest, so the bodies of those statuses are not read. A 200 body that is not JSON,
    // or is empty, fails as InvalidJson whatever the Content-Type says. Valid JSON without a
    // version fails as InvalidManifest.
    const Case cases[] = {
        {"204 ends with no update",
         CannedResponse{.status = 204, .reason = "No Content", .headers = {}, .body = "", .content_length = false},
         true,
         {}},
        {"404 leaves no manifest", CannedResponse{.status = 404, .reason = "Not Found", .headers = {}, .body = "{}"},
         false, UpdaterErrorCode::NoValidRelease},
        {"500 leaves no manifest",
         CannedResponse{.status = 500, .reason = "Internal Server Error", .headers = {}, .body = manifest("2.0.0")},
         false, UpdaterErrorCode::NoValidRelease},
        {"an HTML page with 200",
         CannedResponse{.status = 200,
                        .reason = "OK",
                        .headers = {{"Content-Type", "text/html"}},
                        .body = "<!doctype html><p>oops</p>"},
         false, UpdaterErrorCode::InvalidJson},
        {"an empty 200", CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = ""}, false,
         UpdaterErrorCode::InvalidJson},
        {"JSON that is no manifest", json_answer(R"({"hello":"world"})"), false, UpdaterErrorCode::InvalidManifest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        site.route("/latest.json", c.answer);
        auto result = make_updater({site.url("/latest.json")}).check();
        if (c.no_update) {
            ASSERT_TRUE(result) << result.error().detail;
            EXPECT_FALSE(*result);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, c.code) << result.error().detail;
            if (c.code == UpdaterErrorCode::NoValidRelease) {
                EXPECT_EQ(result.error().detail, "Could not fetch a valid release JSON from the remote");
            }
        }
    }
}

TEST(UpdaterCheck, TriesEndpointsInOrderAndRemembersOnlyTheRightErrors)
{
    std::string unreachable;
    {
        // The server is destroyed at the end of the block, so its address no longer answers, and
        // requests to it fail as network errors.
        LoopbackServer gone([](const RecordedRequest&) { return CannedResponse{}; });
        unreachable = gone.url("/latest.json");
    }
    Site site;
    site.route("/good.json", json_answer(manifest("1.2.0")));
    site.route("/old.json", json_answer(manifest("1.0.0")));
    site.route("/bad.json", json_answer(R"({"url":"https://a.test/p","signature":"s"})"));
    site.route("/html.json", CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "<html>"});
    site.route(
        "/empty",
        CannedResponse{.status = 204, .reason = "No Content", .headers = {}, .body = "", .content_length = false});

    struct Case {
        const char* name;
        std::vector<std::string> endpoints;
        std::optional<UpdaterErrorCode> error;  // none: success
        bool update = false;
        std::string_view detail = {};
    };
    // A 404, no answer or a bad manifest moves on to the next endpoint. A later success forgets
    // the earlier error, while a later 404 keeps it. A non-JSON body, a 204 or any valid manifest
    // stops the search, and an endpoint that is no URL ends the check before any request.
    const Case cases[] = {
        {"a 404 then a manifest", {site.url("/missing"), site.url("/good.json")}, std::nullopt, true},
        {"no answer then a manifest", {unreachable, site.url("/good.json")}, std::nullopt, true},
        {"a bad manifest then a good one forgets the error",
         {site.url("/bad.json"), site.url("/old.json")},
         std::nullopt,
         false},
        {"a good manifest stops the search", {site.url("/old.json"), site.url("/good.json")}, std::nullopt, false},
        {"no answer then a 404 keeps the network error",
         {unreachable, site.url("/missing")},
         UpdaterErrorCode::Network},
        {"a bad manifest then a 404 keeps the manifest error",
         {site.url("/bad.json"), site.url("/missing")},
         UpdaterErrorCode::InvalidManifest,
         false,
         "missing field `version`"},
        {"a body that is not JSON stops the search",
         {site.url("/html.json"), site.url("/good.json")},
         UpdaterErrorCode::InvalidJson},
        {"204 stops the search", {site.url("/empty"), site.url("/good.json")}, std::nullopt, false},
        {"only 404s",
         {site.url("/missing"), site.url("/missing2")},
         UpdaterErrorCode::NoValidRelease,
         false,
         "Could not fetch a valid release JSON from the remote"},
        {"an endpoint that is no URL ends the check at once",
         {"http://[nope/{{arch}}", site.url("/good.json")},
         UpdaterErrorCode::InvalidEndpointUrl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = make_updater(c.endpoints).check();
        if (!c.error) {
            ASSERT_TRUE(result) << result.error().detail;
            EXPECT_EQ(result->has_value(), c.update);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, *c.error) << result.error().detail;
            if (!c.detail.empty()) {
                EXPECT_EQ(result.error().detail, c.detail);
            }
        }
    }
    // The stopping cases never reached their second endpoint.
    std::size_t good_requests = 0;
    // Six cases list good.json. Only the first two reach it; the other four stop before it, so the
    // count is 2.
    for (const auto& request : site.requests())
        good_requests += request.target == "/good.json" ? 1 : 0;
    EXPECT_EQ(good_requests, 2u);
}

TEST(UpdaterCheck, PlainHttpEndpointsNeedTheInsecureFlag)
{
    Site site;
    site.route("/latest.json", json_answer(manifest("1.2.0")));
    UpdaterSettings settings;
    settings.endpoints = {site.url("/latest.json")};
    // allow_insecure_transport is left unset here, so the plain http endpoint is refused as
    // Network before any request is sent.
    const Updater updater(settings, semver::Version(1, 1, 2), "/opt/vildra", {}, table_environment({}));
    auto result = updater.check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, UpdaterErrorCode::Network);
    EXPECT_TRUE(site.requests().empty());
}

Update update_for(std::string url)
{
    // Only the fields download_package reads in these tests are set: the URL, the user agent and
    // an empty environment.
    Update update;
    update.download_url = std::move(url);
    update.http.user_agent = "vildra-updater/1.1.2";
    update.http.environment = table_environment({});
    return update;
}

TEST(DownloadPackage, GetsTheBodyWithAcceptOctetStreamAndReportsProgress)
{
    // The progress sizes must add up to this full length of 2097157 bytes, and the expected total
    // must equal it as well.
    const std::string package(2 * 1024 * 1024 + 5, 'z');
    LoopbackServer server([&](const RecordedRequest&) {
        return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = package};
    });
    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    int finished = 0;
    auto body = download_package(
        update_for(server.url("/p.tar.gz")),
        [&](std::size_t size, std::optional<std::uint64_t> expected) {
            // Progress must never be reported after the finish callback has run.
            EXPECT_EQ(finished, 0);
            received += size;
            total = expected;
        },
        [&] { ++finished; });
    ASSERT_TRUE(body) << body.error().detail;
    EXPECT_EQ(*body, package);
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(total, std::optional<std::uint64_t>(package.size()));
    EXPECT_EQ(finished, 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
    EXPECT_EQ(requests[0].header("User-Agent"), "vildra-updater/1.1.2");
}

TEST(DownloadPackage, KeepsAnAcceptHeaderAlreadyConfigured)
{
    LoopbackServer server([](const RecordedRequest&) {
        return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "x"};
    });
    Update update = update_for(server.url("/p"));
    // A lowercase "accept" key still counts as the Accept header. Its value replaces the default
    // application/octet-stream.
    update.headers = {{"accept", "application/x-custom"}};
    // Empty progress and finish callbacks are accepted.
    ASSERT_TRUE(download_package(update, {}, {}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Accept"), "application/x-custom");
}

TEST(DownloadPackage, AStatusOutsideSuccessNamesTheStatus)
{
    struct Case {
        int status;
        std::string_view detail;
    };
    // The detail gives the standard phrase for the status, or "<unknown status code>" when the
    // status has none, as with 599. A 304 fails like any other status outside 2xx.
    const Case cases[] = {
        {404, "Download request failed with status: 404 Not Found"},
        {403, "Download request failed with status: 403 Forbidden"},
        {502, "Download request failed with status: 502 Bad Gateway"},
        {599, "Download request failed with status: 599 <unknown status code>"},
        {304, "Download request failed with status: 304 Not Modified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The server's own phrase does not matter: the text gives the standard one.
        LoopbackServer server([&](const RecordedRequest&) {
            return CannedResponse{.status = c.status, .reason = "Whatever", .headers = {}, .body = "no"};
        });
        bool finished = false;
        auto body = download_package(update_for(server.url("/p")), {}, [&] { finished = true; });
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().code, UpdaterErrorCode::DownloadStatus);
        EXPECT_EQ(body.error().detail, c.detail);
        // When the status fails, the finish callback is never called.
        EXPECT_FALSE(finished);
    }
}

}  // namespace
}  // namespace vildra::updater
