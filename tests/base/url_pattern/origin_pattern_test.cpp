// Tests of the remote-origin compile rule against the pages it must and must not admit.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"

namespace vildra::url_pattern {
namespace {

// Compiles to a rule with protocol "https", hostname exactly "vildra.test" and an empty port, so
// only the default port matches. Every other component becomes "*", as ComponentsOfTheTwoRules
// checks.
constexpr std::string_view kSiteRule = "https://vildra.test";
// The hostname must end in the literal ".vildra.test", so the bare site fails this rule. Because
// "*" may match nothing, ".vildra.test" still passes.
constexpr std::string_view kSubdomainRule = "https://*.vildra.test";

// Uses EXPECT rather than ASSERT so that it can still return a value. On failure it returns
// nullptr, and each caller then stops on its own ASSERT_TRUE. error() is read only when
// compilation failed.
std::shared_ptr<const UrlPattern> compile_ok(std::string_view text)
{
    auto pattern = compile_origin_pattern(text);
    EXPECT_TRUE(pattern) << text << ": " << (pattern ? "" : pattern.error().description());
    return pattern ? *pattern : nullptr;
}

// Each page is checked against both rules, so each row records two expected answers.
struct OriginCase {
    std::string_view page;
    bool site;       // admitted by "https://" + domain
    bool subdomain;  // admitted by "https://*." + domain
};

// A port of 8443 fails both rules because an empty port pattern admits only the default port.
// "http", "wss" and "file" fail on protocol. "xvildra.test" fails the subdomain rule because the
// "." before the domain is literal. "vildra.test." fails both because its hostname keeps the
// trailing dot. Userinfo is admitted because username and password compile to "*".
constexpr OriginCase kCases[] = {
    {"https://vildra.test/", true, false},
    {"https://vildra.test", true, false},
    {"https://vildra.test/a/b?x=1#y", true, false},
    {"https://vildra.test/?#", true, false},
    {"https://vildra.test:443/", true, false},  // the default port, written out
    {"https://a.vildra.test/", false, true},
    {"https://a.b.vildra.test/chat?x=1", false, true},
    {"https://vildra.test:8443/", false, false},
    {"https://a.vildra.test:8443/", false, false},
    {"http://vildra.test/", false, false},
    {"http://a.vildra.test/", false, false},
    {"wss://vildra.test/", false, false},
    {"https://xvildra.test/", false, false},
    {"https://vildra.test.evil.test/", false, false},
    {"https://a.vildra.test.evil.test/", false, false},
    {"https://vildra.test./", false, false},
    {"https://user:pw@vildra.test/", true, false},
    {"https://user@a.vildra.test/x", false, true},
    {"https://VILDRA.TEST/", true, false},  // the URL parser lowercases the host
    {"https://A.Vildra.Test/", false, true},
    // "*" may be empty: a host with an empty first label is a subdomain form too.
    {"https://.vildra.test/", false, true},
    {"file:///vildra.test", false, false},
};

// Each page goes through two overloads of test(): one takes a parsed Url, the other takes the raw
// text.
TEST(OriginPattern, AdmitsTheSiteAndItsSubdomainsOnly)
{
    const auto site = compile_ok(kSiteRule);
    const auto subdomain = compile_ok(kSubdomainRule);
    ASSERT_TRUE(site && subdomain);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.page);
        auto url = url::Url::parse(c.page);
        // Every page in the table, the "file" one included, must be valid URL text; otherwise the
        // later dereferences would be invalid.
        ASSERT_TRUE(url);
        EXPECT_EQ(site->test(*url), c.site);
        EXPECT_EQ(subdomain->test(*url), c.subdomain);
        // The text overload returns a wrapped result because parsing may fail. Dereferencing is
        // valid here only because the parse on the earlier line succeeded.
        EXPECT_EQ(*site->test(c.page), c.site);
        EXPECT_EQ(*subdomain->test(c.page), c.subdomain);
    }
}

// A rule that leaves a component out gets "*" for it, except the port, which stays empty.
TEST(OriginPattern, ComponentsOfTheTwoRules)
{
    const auto site = compile_ok(kSiteRule);
    ASSERT_TRUE(site);
    EXPECT_EQ(site->protocol(), "https");
    EXPECT_EQ(site->username(), "*");
    EXPECT_EQ(site->password(), "*");
    EXPECT_EQ(site->hostname(), "vildra.test");
    EXPECT_EQ(site->port(), "");
    EXPECT_EQ(site->pathname(), "*");
    EXPECT_EQ(site->search(), "*");
    EXPECT_EQ(site->hash(), "*");
    const auto subdomain = compile_ok(kSubdomainRule);
    ASSERT_TRUE(subdomain);
    EXPECT_EQ(subdomain->hostname(), "*.vildra.test");
    EXPECT_EQ(subdomain->port(), "");
}

// A trailing "/" alone counts as silence, so pathname and search stay "*". A longer path, a port
// or a query written in the text is kept exactly.
TEST(OriginPattern, DefaultsApplyOnlyWhereTheTextIsSilent)
{
    const auto slash = compile_ok("https://vildra.test/");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->pathname(), "*");
    EXPECT_EQ(slash->search(), "*");

    const auto path = compile_ok("https://vildra.test/app/*");
    ASSERT_TRUE(path);
    // "?y" still matches because search is left as "*" when the text gives no query.
    EXPECT_EQ(path->test(*url::Url::parse("https://vildra.test/app/x?y")), true);
    EXPECT_EQ(path->test(*url::Url::parse("https://vildra.test/other")), false);

    const auto port = compile_ok("https://vildra.test:8443");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->test(*url::Url::parse("https://vildra.test:8443/")), true);
    // With the port written out, a page on the default port no longer matches.
    EXPECT_EQ(port->test(*url::Url::parse("https://vildra.test/")), false);

    const auto query = compile_ok("https://vildra.test/?mode=app");
    ASSERT_TRUE(query);
    // The search component is stored without its leading "?", and it must then match exactly.
    EXPECT_EQ(query->search(), "mode=app");
    EXPECT_EQ(query->test(*url::Url::parse("https://vildra.test/?mode=web")), false);
}

TEST(OriginPattern, RulesThatDoNotCompile)
{
    struct Bad {
        std::string_view text;
        UrlPatternErrorCode code;
    };
    // Each failure has its own code. "vildra.test" and "/chat" have no scheme. "\\m" is an invalid
    // regular expression. A space is refused by the hostname's component check. An unclosed "{" is
    // a pattern syntax error.
    const Bad cases[] = {
        {"vildra.test", UrlPatternErrorCode::MissingProtocol},
        {"/chat", UrlPatternErrorCode::MissingProtocol},
        {"https://vildra.test/(\\m)", UrlPatternErrorCode::InvalidRegExp},
        {"https://vildra test/", UrlPatternErrorCode::InvalidComponent},
        {"https://{vildra.test", UrlPatternErrorCode::InvalidPattern},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto pattern = compile_origin_pattern(c.text);
        // Using ASSERT here stops before error() is read on an unexpected success.
        ASSERT_FALSE(pattern);
        EXPECT_EQ(pattern.error().code, c.code);
    }
}

}  // namespace
}  // namespace vildra::url_pattern
