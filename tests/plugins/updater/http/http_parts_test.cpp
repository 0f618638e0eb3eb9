// The HTTP client's pure parts: the Content-Length rule, reason phrases, and the proxy variables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/plugins/updater/http/content_length.hpp"
#include "platform/plugins/updater/http/proxy_from_environment.hpp"
#include "platform/plugins/updater/http/reason_phrase.hpp"
#include "tests/plugins/updater/http/loopback_server.hpp"
#include "tests/support/table_environment.hpp"

namespace vildra::updater {
namespace {

// Each case pairs a header value with the total it must give, std::nullopt meaning refused. The
// table accepts only ASCII digits with at most one leading '+', and allows leading zeros ("007"
// gives 7). 18446744073709551615 is the largest std::uint64_t, so the next number must be refused
// rather than wrap. Any space, tab, sign other than a single '+', hex or exponent form, separator
// or non-ASCII byte refuses the whole value.
TEST(ContentLengthTotal, ReadsOnlyPlainDecimalNumbers)
{
    struct Case {
        std::string_view value;
        std::optional<std::uint64_t> total;
    };
    // The last entry is built with an explicit length of 2 so the NUL byte is part of the value;
    // "1" on its own would read as 1.
    const Case cases[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"+42", 42},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"12\t", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"12,13", std::nullopt},
        {"\xc2\xb9", std::nullopt},
        {std::string_view("1\0", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        // On failure gtest prints the value being checked, so a failing row of the table can be
        // told apart from the others.
        SCOPED_TRACE(std::string(c.value));
        EXPECT_EQ(content_length_total(c.value), c.total);
    }
}

// Known codes come back as "<code> <phrase>" and unknown ones as "<code> <unknown status code>".
// 306 and 599 lie inside the 3xx and 5xx classes yet have no phrase, so the lookup has to match
// the exact code and not just its class.
TEST(StatusText, GivesTheStandardPhraseOrSaysItIsUnknown)
{
    struct Case {
        long code;
        std::string_view text;
    };
    const Case cases[] = {
        {404, "404 Not Found"},
        {500, "500 Internal Server Error"},
        {301, "301 Moved Permanently"},
        {418, "418 I'm a teapot"},
        {425, "425 Too Early"},
        {451, "451 Unavailable For Legal Reasons"},
        {511, "511 Network Authentication Required"},
        {306, "306 <unknown status code>"},
        {599, "599 <unknown status code>"},
        {999, "999 <unknown status code>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(status_text(c.code), c.text);
    }
}

// The cases fix the order of lookup for the proxy: the scheme's own upper-case variable, then its
// lower-case one, then ALL_PROXY or all_proxy. Another scheme's variable is never used, and an
// empty value is passed over as if unset.
TEST(ProxyFromEnvironment, TheSchemeOwnVariableWinsAndUpperCaseComesFirst)
{
    using vildra::testing::table_environment;
    struct Case {
        const char* name;
        std::string_view scheme;
        vildra::testing::Variables variables;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"https from HTTPS_PROXY", "https", {{"HTTPS_PROXY", "http://a:1"}, {"ALL_PROXY", "http://b:1"}}, "http://a:1"},
        {"https from https_proxy", "https", {{"https_proxy", "http://a:1"}}, "http://a:1"},
        {"upper case before lower",
         "https",
         {{"https_proxy", "http://l:1"}, {"HTTPS_PROXY", "http://u:1"}},
         "http://u:1"},
        {"https falls back to ALL_PROXY",
         "https",
         {{"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://b:1"}},
         "http://b:1"},
        {"http from HTTP_PROXY", "http", {{"HTTP_PROXY", "http://h:1"}, {"HTTPS_PROXY", "http://s:1"}}, "http://h:1"},
        {"http falls back to all_proxy",
         "http",
         {{"HTTPS_PROXY", "http://s:1"}, {"all_proxy", "socks5://c:1"}},
         "socks5://c:1"},
        {"an empty value counts as unset", "http", {{"HTTP_PROXY", ""}, {"http_proxy", "http://l:1"}}, "http://l:1"},
        {"nothing", "https", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the proxy field is compared here; the no_proxy field is checked on its own below.
        EXPECT_EQ(proxy_from_environment(c.scheme, table_environment(c.variables)).proxy, c.proxy);
    }
    // For the exclusion list the order is reversed: when both NO_PROXY and no_proxy are set, the
    // lower-case value "l.test" is the one returned.
    EXPECT_EQ(proxy_from_environment("http", table_environment({{"NO_PROXY", "a.test"}})).no_proxy, "a.test");
    EXPECT_EQ(
        proxy_from_environment("http", table_environment({{"NO_PROXY", "u.test"}, {"no_proxy", "l.test"}})).no_proxy,
        "l.test");
}

}  // namespace
}  // namespace vildra::updater
