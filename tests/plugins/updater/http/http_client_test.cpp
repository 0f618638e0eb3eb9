// The HTTP client against a real loopback server: what goes on the wire, what comes back, redirects,
// progress, and which proxy a request takes.
#include "platform/plugins/updater/http/http_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/updater/http/loopback_server.hpp"
#include "tests/plugins/updater/http/tls_server.hpp"
#include "tests/support/table_environment.hpp"

namespace vildra::updater {
namespace {

using testing::CannedResponse;
using testing::LoopbackServer;
using testing::RecordedRequest;
using vildra::testing::table_environment;

// These client settings permit both schemes and verify certificates. Proxy variables come from the
// given table, which is empty by default, so the host machine's proxies never reach a test.
HttpClientSettings plain_http(environment::Environment environment = table_environment({}))
{
    return HttpClientSettings{
        .user_agent = "vildra-updater/1.1.2",
        .transport = Transport::HttpOrHttps,
        .accept_invalid_certificates = false,
        .environment = std::move(environment),
    };
}

TEST(HttpClient, SendsItsOwnHeadersAndNothingElse)
{
    LoopbackServer server([](const RecordedRequest&) {
        // The padded value shows that header() trims it and finds it case-insensitively
        // ("x-answer").
        return CannedResponse{.status = 200, .reason = "OK", .headers = {{"X-Answer", " forty two "}}, .body = "hello"};
    });
    ASSERT_TRUE(server.running());
    HttpRequest request{
        .url = server.url("/desktop/latest.json"), .headers = {{"Accept", "application/json"}}, .on_chunk = {}};
    auto response = http_get(plain_http(), request);
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response->header("x-answer"), "forty two");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& seen = requests[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/desktop/latest.json");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.header("User-Agent"), "vildra-updater/1.1.2");
    EXPECT_EQ(seen.header("Accept"), "application/json");
    // The request carries only what the client puts on it: no compression negotiation, no cookies
    // and no TE header.
    EXPECT_FALSE(seen.header("Accept-Encoding"));
    EXPECT_FALSE(seen.header("Cookie"));
    EXPECT_FALSE(seen.header("TE"));
}

TEST(HttpClient, EndsABodyThatGrowsPastTheLimitAsItArrives)
{
    // The body never ends: only a client that counts what arrives gets an answer.
    LoopbackServer server([](const RecordedRequest&) {
        // With no Content-Length and the connection held open, the server never signals the end,
        // so the client must stop once more than 1024 bytes have arrived.
        return CannedResponse{.status = 200,
                              .reason = "OK",
                              .headers = {},
                              .body = std::string(4096, 'x'),
                              .content_length = false,
                              .hold_open = true};
    });
    const std::string url = server.url("/endless");
    auto response = http_get(plain_http(), HttpRequest{.url = url, .headers = {}, .on_chunk = {}, .max_body = 1024});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, HttpErrorCode::BodyTooLarge);
    EXPECT_EQ(response.error().detail, "the answer from " + url + " is larger than 1024 bytes");
}

TEST(HttpClient, ABodyOfExactlyTheLimitIsRead)
{
    // The test runs once with Content-Length and once with the body ended by closing the
    // connection; a body exactly at max_body passes both times, so only bodies that exceed the
    // limit are refused.
    for (const bool announced : {true, false}) {
        LoopbackServer server([announced](const RecordedRequest&) {
            return CannedResponse{.status = 200,
                                  .reason = "OK",
                                  .headers = {},
                                  .body = std::string(1024, 'x'),
                                  .content_length = announced};
        });
        auto response = http_get(plain_http(),
                                 HttpRequest{.url = server.url("/x"), .headers = {}, .on_chunk = {}, .max_body = 1024});
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->body.size(), 1024u);
    }
}

// http_get reports only transfer problems as errors; any status comes back for the caller to
// judge, which the updater's DownloadStatus error relies on.
TEST(HttpClient, AStatusOutsideSuccessIsStillAResponse)
{
    LoopbackServer server([](const RecordedRequest&) {
        return CannedResponse{.status = 503, .reason = "Service Unavailable", .headers = {}, .body = "later"};
    });
    auto response = http_get(plain_http(), HttpRequest{.url = server.url("/x"), .headers = {}, .on_chunk = {}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "later");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers. A cookie set on the way is never sent back.
CannedResponse hops(const RecordedRequest& request)
{
    // The target has the form "/hop/N", so dropping its five leading characters leaves N; for
    // example, "/hop/10" gives 10.
    const int left = std::stoi(request.target.substr(5));
    if (left == 0)
        return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "arrived"};
    return CannedResponse{
        .status = 302,
        .reason = "Found",
        .headers = {{"Location", "/hop/" + std::to_string(left - 1)}, {"Set-Cookie", "session=1; Path=/"}},
        .body = "moved"};
}

TEST(HttpClient, FollowsTenRedirectsWithoutCookies)
{
    LoopbackServer server(hops);
    auto response = http_get(plain_http(), HttpRequest{.url = server.url("/hop/10"), .headers = {}, .on_chunk = {}});
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "arrived");
    // Only the final response's headers are kept.
    EXPECT_FALSE(response->header("Location"));
    const auto requests = server.requests();
    // Ten redirects plus the final answer make 11 requests, and none of them carries a Cookie
    // header.
    ASSERT_EQ(requests.size(), 11u);
    for (const auto& request : requests)
        EXPECT_FALSE(request.header("Cookie")) << request.target;
}

// /hop/11 needs eleven redirects. The client sends 11 requests, the original plus ten followed
// hops, then refuses the eleventh Location with a Transfer error.
TEST(HttpClient, RefusesAnEleventhRedirect)
{
    LoopbackServer server(hops);
    auto response = http_get(plain_http(), HttpRequest{.url = server.url("/hop/11"), .headers = {}, .on_chunk = {}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, HttpErrorCode::Transfer);
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpClient, ReportsEveryChunkWithTheAnnouncedTotal)
{
    // The body is just over 3 MiB, so it arrives in several chunks and the callback must run more
    // than once.
    const std::string body(3 * 1024 * 1024 + 17, 'p');
    for (bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "with Content-Length" : "without Content-Length");
        LoopbackServer server([&](const RecordedRequest&) {
            return CannedResponse{
                .status = 200, .reason = "OK", .headers = {}, .body = body, .content_length = announce};
        });
        std::size_t received = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        HttpRequest request{.url = server.url("/package.tar.gz"),
                            .headers = {},
                            .on_chunk = [&](std::size_t size, std::optional<std::uint64_t> total) {
                                received += size;
                                totals.push_back(total);
                            }};
        auto response = http_get(plain_http(), request);
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->body.size(), body.size());
        EXPECT_EQ(received, body.size());
        ASSERT_GT(totals.size(), 1u);
        // Each call's total is the announced Content-Length when there is one and empty otherwise,
        // never a running count.
        for (const auto& total : totals) {
            if (announce)
                EXPECT_EQ(total, std::optional<std::uint64_t>(body.size()));
            else
                EXPECT_FALSE(total);
        }
    }
}

// The 5000-byte body of the 404 is read into the response, but none of it is reported through
// on_chunk.
TEST(HttpClient, TheBodyOfAnErrorAnswerIsNotProgress)
{
    LoopbackServer server([](const RecordedRequest&) {
        return CannedResponse{.status = 404, .reason = "Not Found", .headers = {}, .body = std::string(5000, 'e')};
    });
    std::size_t reported = 0;
    HttpRequest request{.url = server.url("/gone"),
                        .headers = {},
                        .on_chunk = [&](std::size_t size, std::optional<std::uint64_t>) { reported += size; }};
    auto response = http_get(plain_http(), request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body.size(), 5000u);
    EXPECT_EQ(reported, 0u);
}

TEST(HttpClient, HttpsOnlyRefusesPlainHttpAndOtherSchemes)
{
    // The scheme is refused before any connection is made, so the server records no request at
    // all.
    LoopbackServer server([](const RecordedRequest&) { return CannedResponse{}; });
    HttpClientSettings settings = plain_http();
    settings.transport = Transport::HttpsOnly;
    for (const std::string& url :
         {server.url("/x"), std::string("ftp://127.0.0.1/x"), std::string("file:///etc/hostname")}) {
        SCOPED_TRACE(url);
        auto response = http_get(settings, HttpRequest{.url = url, .headers = {}, .on_chunk = {}});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().code, HttpErrorCode::SchemeNotAllowed);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, VerifiesCertificatesUnlessToldNotTo)
{
    testing::TlsServer server;
    ASSERT_TRUE(server.running()) << "openssl and python3 make the test's HTTPS server";
    HttpClientSettings settings = plain_http();
    settings.transport = Transport::HttpsOnly;
    const HttpRequest request{.url = server.url("/desktop/latest.json"), .headers = {}, .on_chunk = {}};

    // A self-signed certificate for another name: the system's trust store does not know it.
    auto refused = http_get(settings, request);
    ASSERT_FALSE(refused);
    // Under HttpsOnly, a certificate that fails verification comes back as a Transfer error, not
    // as a code of its own.
    EXPECT_EQ(refused.error().code, HttpErrorCode::Transfer);

    settings.accept_invalid_certificates = true;
    // The same request succeeds once verification is turned off.
    auto accepted = http_get(settings, request);
    ASSERT_TRUE(accepted) << accepted.error().detail;
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(accepted->body, "secure");
}

TEST(HttpClient, AnHttpsAddressRedirectedToPlainHttpIsRefusedUnlessHttpIsAllowed)
{
    testing::TlsServer secure;
    ASSERT_TRUE(secure.running()) << "openssl and python3 make the test's HTTPS server";
    LoopbackServer plain([](const RecordedRequest&) {
        return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "plain"};
    });
    HttpClientSettings settings = plain_http();
    // Certificates are accepted here, so only the scheme of the redirect target decides the
    // outcome.
    settings.accept_invalid_certificates = true;
    // /to-http/HOST:PORT/PATH answers 302 with Location http://HOST:PORT/PATH.
    const HttpRequest request{
        .url = secure.url("/to-http/127.0.0.1:" + std::to_string(plain.port()) + "/x"), .headers = {}, .on_chunk = {}};

    // Under HttpsOnly, the redirect's http Location is refused with SchemeNotAllowed and the plain
    // server receives nothing, so the scheme is checked before the hop is followed.
    settings.transport = Transport::HttpsOnly;
    auto refused = http_get(settings, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, HttpErrorCode::SchemeNotAllowed) << refused.error().detail;
    EXPECT_TRUE(plain.requests().empty());

    settings.transport = Transport::HttpOrHttps;
    auto followed = http_get(settings, request);
    ASSERT_TRUE(followed) << followed.error().detail;
    EXPECT_EQ(followed->body, "plain");
}

TEST(HttpClient, NoServerIsATransferError)
{
    std::string url;
    {
        // The server is destroyed at the end of this block, so its port is closed by the time of
        // the request, and the refused connection comes back as Transfer.
        LoopbackServer gone([](const RecordedRequest&) { return CannedResponse{}; });
        url = gone.url("/x");
    }
    auto response = http_get(plain_http(), HttpRequest{.url = url, .headers = {}, .on_chunk = {}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, HttpErrorCode::Transfer);
}

// A proxy that answers for the origin itself: it sees the absolute address on the request line.
CannedResponse proxy_answer(const RecordedRequest&)
{
    return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "via proxy"};
}

TEST(HttpClient, PlainHttpGoesThroughTheProxyTheEnvironmentNames)
{
    LoopbackServer origin([](const RecordedRequest&) {
        return CannedResponse{.status = 200, .reason = "OK", .headers = {}, .body = "direct"};
    });
    LoopbackServer proxy(proxy_answer);
    const std::string address = proxy.origin();
    struct Case {
        const char* name;
        vildra::testing::Variables variables;
        bool through_proxy;
    };
    const Case cases[] = {
        {"HTTP_PROXY in upper case", {{"HTTP_PROXY", address}}, true},
        {"http_proxy", {{"http_proxy", address}}, true},
        {"ALL_PROXY", {{"ALL_PROXY", address}}, true},
        {"all_proxy", {{"all_proxy", address}}, true},
        {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", address}}, false},
        {"nothing set", {}, false},
        {"NO_PROXY names the host", {{"HTTP_PROXY", address}, {"NO_PROXY", "127.0.0.1"}}, false},
        {"no_proxy names another host", {{"HTTP_PROXY", address}, {"no_proxy", "example.org"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy's record grows across cases, so each case compares against the count taken
        // before its own request.
        const std::size_t before = proxy.requests().size();
        auto response = http_get(plain_http(table_environment(c.variables)),
                                 HttpRequest{.url = origin.url("/desktop/latest.json"), .headers = {}, .on_chunk = {}});
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->body, c.through_proxy ? "via proxy" : "direct");
        const auto seen = proxy.requests();
        ASSERT_EQ(seen.size(), before + (c.through_proxy ? 1 : 0));
        if (c.through_proxy) {
            // Through a proxy, the request line carries the origin's absolute URL, and the
            // client's User-Agent still goes with it.
            EXPECT_EQ(seen.back().target, origin.url("/desktop/latest.json"));
            EXPECT_EQ(seen.back().header("User-Agent"), "vildra-updater/1.1.2");
        }
    }
}

TEST(HttpClient, HttpsGoesThroughHttpsProxyBeforeAllProxy)
{
    LoopbackServer https_proxy([](const RecordedRequest&) {
        return CannedResponse{.status = 403, .reason = "Forbidden", .headers = {}, .body = ""};
    });
    LoopbackServer all_proxy([](const RecordedRequest&) {
        return CannedResponse{.status = 403, .reason = "Forbidden", .headers = {}, .body = ""};
    });
    // With both variables set, HTTPS_PROXY is chosen for https and the ALL_PROXY server sees
    // nothing.
    auto environment = table_environment({{"HTTPS_PROXY", https_proxy.origin()}, {"ALL_PROXY", all_proxy.origin()}});
    auto response =
        http_get(plain_http(environment),
                 HttpRequest{.url = "https://vildra.test/desktop/latest.json", .headers = {}, .on_chunk = {}});
    // The proxy refuses the tunnel, so no response arrives; what matters is whom it was asked of.
    EXPECT_FALSE(response);
    const auto seen = https_proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    // For https the client asks the proxy for a CONNECT tunnel to host:443; the port comes from
    // the scheme because the URL names none.
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[0].target, "vildra.test:443");
    EXPECT_TRUE(all_proxy.requests().empty());
}

}  // namespace
}  // namespace vildra::updater
