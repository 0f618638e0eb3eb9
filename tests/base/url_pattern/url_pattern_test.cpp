// Tests of the UrlPattern API: creation and its errors, base URL inheritance, matching texts,
// dictionaries and parsed URLs, results, and sharing one pattern between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/url_pattern.hpp"

namespace vildra::url_pattern {
namespace {

// Tests UrlPattern through its public calls: create builds a pattern from a constructor string or
// a UrlPatternInit dictionary, with an optional base URL and options, and the component accessors
// give back its canonical pattern texts. test and exec then match texts, dictionaries or parsed
// Url values. Both return an expected, so a refused input (an error) stays apart from a plain
// non-match, and exec wraps an optional UrlPatternResult holding the echoed inputs and each
// component's groups. create_ok turns a failed creation into a recorded test failure yet still
// returns a usable pattern, so the calling test can go on.
UrlPattern create_ok(const UrlPatternInput& input, std::optional<std::string_view> base = std::nullopt,
                     UrlPatternOptions options = {})
{
    auto pattern = UrlPattern::create(input, base, options);
    EXPECT_TRUE(pattern) << (pattern ? "" : pattern.error().description());
    if (!pattern)
        return *UrlPattern::create("*://*");
    return std::move(*pattern);
}

// One refused creation: the base is kept apart from the input because handing a base beside a
// dictionary is itself one of the faults checked.
struct CreateErrorCase {
    std::string_view label;
    UrlPatternInput input;
    std::optional<std::string_view> base;
    UrlPatternErrorCode code;
};

TEST(UrlPattern, CreateErrors)
{
    // Each row names the code creation must give; a bad base given beside a text and one given in
    // a dictionary's base_url are refused alike, while any base beside a dictionary is refused on
    // its own.
    const CreateErrorCase cases[] = {
        {"relative text without base", "/foo", std::nullopt, UrlPatternErrorCode::MissingProtocol},
        {"bad base", "/foo", "not a url", UrlPatternErrorCode::InvalidBaseUrl},
        {"bad base inside init", UrlPatternInit{.pathname = "/foo", .base_url = "nope"}, std::nullopt,
         UrlPatternErrorCode::InvalidBaseUrl},
        {"base beside init", UrlPatternInit{.pathname = "/foo"}, "https://a.test",
         UrlPatternErrorCode::BaseUrlWithInit},
        {"duplicate name", "https://a.test/:x/:x", std::nullopt, UrlPatternErrorCode::DuplicateGroupName},
        {"bad regexp", "https://a.test/(\\m)", std::nullopt, UrlPatternErrorCode::InvalidRegExp},
        {"port out of range", UrlPatternInit{.protocol = "http", .port = "100000"}, std::nullopt,
         UrlPatternErrorCode::InvalidComponent},
        {"space in host", "https://a b.test/", std::nullopt, UrlPatternErrorCode::InvalidComponent},
        {"bad IPv6 host", UrlPatternInit{.hostname = "[\\:\\:xy]"}, std::nullopt,
         UrlPatternErrorCode::InvalidComponent},
        {"unclosed group", "https://{a.test/", std::nullopt, UrlPatternErrorCode::InvalidPattern},
        {"non-ASCII regexp", "(caf\u00E9)://x", std::nullopt, UrlPatternErrorCode::InvalidPattern},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto pattern = UrlPattern::create(c.input, c.base);
        // ASSERT rather than EXPECT, since error() may only be read when creation failed.
        ASSERT_FALSE(pattern);
        EXPECT_EQ(pattern.error().code, c.code) << pattern.error().description();
        // Every code must also carry a readable description, not just the enum value.
        EXPECT_FALSE(pattern.error().description().empty());
    }
}

TEST(UrlPattern, ComponentPatternsFromConstructorString)
{
    // The password, never written in the string, becomes the wildcard "*"; each written part keeps
    // its text as given.
    const UrlPattern pattern = create_ok("https://user@*.example.com:8443/a/:id\\?q=*#h");
    EXPECT_EQ(pattern.protocol(), "https");
    EXPECT_EQ(pattern.username(), "user");
    EXPECT_EQ(pattern.password(), "*");
    EXPECT_EQ(pattern.hostname(), "*.example.com");
    EXPECT_EQ(pattern.port(), "8443");
    EXPECT_EQ(pattern.pathname(), "/a/:id");
    EXPECT_EQ(pattern.search(), "q=*");
    EXPECT_EQ(pattern.hash(), "h");
    // A named group without a regexp of its own, like :id here, does not count; only an explicit
    // "(\\d+)" makes has_regexp_groups true.
    EXPECT_FALSE(pattern.has_regexp_groups());
    EXPECT_TRUE(create_ok("https://e.test/:id(\\d+)").has_regexp_groups());
}

TEST(UrlPattern, FixedTextIsCanonicalised)
{
    // Every component is fixed text, so the accessors show canonical forms: the trailing colon is
    // stripped and the scheme lower-cased, the host becomes its IDNA ASCII form, "/a b/../c"
    // resolves to "/c", and the search loses its leading "?" with the space percent-encoded.
    const UrlPattern pattern = create_ok(UrlPatternInit{
        .protocol = "HTTPS:", .hostname = "CAF\u00C9.test", .port = "443", .pathname = "/a b/../c", .search = "?x y"});
    EXPECT_EQ(pattern.protocol(), "https");
    EXPECT_EQ(pattern.hostname(), "xn--caf-dma.test");
    // The default-port rule reads the protocol as given, and "HTTPS" is no special scheme
    // there; the port then keeps its text (a lower-case "https" drops it, see below).
    EXPECT_EQ(pattern.port(), "443");
    EXPECT_EQ(pattern.pathname(), "/c");
    EXPECT_EQ(pattern.search(), "x%20y");
}

// One match check: the pattern as text or dictionary, the address tested against it as text, and
// the answer test must give.
struct MatchRow {
    std::string_view label;
    UrlPatternInput pattern;
    std::string_view address;
    bool matches;
};

// The port is canonicalised on a URL record whose scheme is empty when no protocol is given, and
// the search on a special dummy URL, so that fixed text is written as the addresses it must match.
TEST(UrlPattern, PortAndSearchCanonicalisedAsAddressesWriteThem)
{
    // A port is dropped only when it is the default of the pattern's own protocol: under http, 443
    // stays, so the address must spell :443. "*443" is a wildcard followed by fixed text, so 8443
    // ends in 443 and matches while 8080 does not.
    const MatchRow rows[] = {
        {"https port on http", "http://127.0.0.1:443/*", "http://127.0.0.1:443/x", true},
        {"https port on http, no port", "http://127.0.0.1:443/*", "http://127.0.0.1/x", false},
        {"https port on http, port 80", "http://127.0.0.1:80/*", "http://127.0.0.1:443/x", false},
        {"default port still dropped", "https://e.test:443/*", "https://e.test/x", true},
        {"wildcard before 443", UrlPatternInit{.port = "*443"}, "http://e.test:8443/", true},
        {"wildcard before 443, other port", UrlPatternInit{.port = "*443"}, "http://e.test:8080/", false},
        {"apostrophe in search", "https://example.com/?x='y'", "https://example.com/?x='y'", true},
        {"apostrophe in search, dictionary", UrlPatternInit{.search = "x='y'"}, "https://example.com/?x=%27y%27", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const UrlPattern pattern = create_ok(row.pattern);
        EXPECT_EQ(pattern.test(row.address), row.matches);
    }
    // Port 443 is dropped only when the protocol is https as well; with http, or with no protocol
    // at all, it stays as written.
    EXPECT_EQ(create_ok("http://127.0.0.1:443/*").port(), "443");
    EXPECT_EQ(create_ok(UrlPatternInit{.port = "443"}).port(), "443");
    EXPECT_EQ(create_ok(UrlPatternInit{.protocol = "https", .port = "443"}).port(), "");
    // The dictionary's "x='y'" is stored in encoded form, the same text the address in the last
    // row carries.
    EXPECT_EQ(create_ok(UrlPatternInit{.search = "x='y'"}).search(), "x=%27y%27");
}

// Quantified groups that can match empty: the match ends, with ECMAScript's answer.
TEST(UrlPattern, MatchOfEmptyMatchingLoopsEnds)
{
    const MatchRow rows[] = {
        {"lazy star over optional class", "https://example.com/:name((?:[a-z]?)*?)", "https://example.com/B1", false},
        {"lazy star over optional atom", UrlPatternInit{.search = "((?:a?)*?)"}, "https://e.test/?b", false},
        {"lazy plus over empty alternative", UrlPatternInit{.search = "((?:a|)+?b)"}, "https://e.test/", false},
        {"lazy plus over lazy optional", UrlPatternInit{.search = "((?:a?\?)+?b)"}, "https://e.test/?aab", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const UrlPattern pattern = create_ok(row.pattern);
        // test and exec must agree with each other and with the row, and neither may give an
        // error.
        const auto tested = pattern.test(row.address);
        const auto executed = pattern.exec(row.address);
        ASSERT_TRUE(tested) << tested.error().description();
        ASSERT_TRUE(executed) << executed.error().description();
        EXPECT_EQ(*tested, row.matches);
        EXPECT_EQ(executed->has_value(), row.matches);
    }
}

TEST(UrlPattern, BaseUrlFillsOnlyComponentsBeforeTheFirstGivenOne)
{
    // Only pathname is given, so protocol, hostname and port come from the base, while search and
    // hash, which follow the pathname, become "*". The base has no port, so the port pattern is
    // empty, not a wildcard.
    const UrlPattern relative = create_ok(UrlPatternInit{.pathname = "x", .base_url = "https://e.test/a/b?c#d"});
    EXPECT_EQ(relative.protocol(), "https");
    EXPECT_EQ(relative.hostname(), "e.test");
    EXPECT_EQ(relative.port(), "");
    EXPECT_EQ(relative.pathname(), "/a/x");  // resolved against the base's folder
    EXPECT_EQ(relative.search(), "*");
    EXPECT_EQ(relative.hash(), "*");
    EXPECT_EQ(relative.username(), "*");  // patterns never take the base's credentials

    // Only search is given, so everything before it, including the base's port 8080 and its path,
    // is taken from the base, and the "*" in that path is escaped to stay a literal.
    const UrlPattern search_only = create_ok(UrlPatternInit{.search = "q", .base_url = "https://e.test:8080/a*b?c#d"});
    EXPECT_EQ(search_only.port(), "8080");
    EXPECT_EQ(search_only.pathname(), "/a\\*b");  // base parts are escaped as pattern text
    EXPECT_EQ(search_only.search(), "q");
    EXPECT_EQ(search_only.hash(), "*");

    const UrlPattern from_text = create_ok("#frag", "https://e.test/p?q");
    EXPECT_EQ(from_text.pathname(), "/p");
    EXPECT_EQ(from_text.search(), "q");
    EXPECT_EQ(from_text.hash(), "frag");
}

TEST(UrlPattern, ExecGivesGroupsAndInputs)
{
    // ":rest*" is a named group repeated zero or more times over path segments, so it takes "y/z"
    // here and may take nothing at all.
    const UrlPattern pattern = create_ok("https://:sub.example.com/:first/:rest*");
    auto result = pattern.exec("https://a.example.com/x/y/z");
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    const UrlPatternResult& r = **result;
    // inputs echoes the arguments as passed: one text, since no base was given.
    EXPECT_EQ(r.inputs, (std::vector<UrlPatternInput>{"https://a.example.com/x/y/z"}));
    EXPECT_EQ(r.component(UrlComponent::Hostname).input, "a.example.com");
    EXPECT_EQ(*r.component(UrlComponent::Hostname).group("sub"), "a");
    EXPECT_EQ(r.component(UrlComponent::Pathname).input, "/x/y/z");
    EXPECT_EQ(*r.component(UrlComponent::Pathname).group("first"), "x");
    EXPECT_EQ(*r.component(UrlComponent::Pathname).group("rest"), "y/z");
    // group gives a null pointer for a name the component has no group of, and otherwise a pointer
    // to an optional value.
    EXPECT_EQ(r.component(UrlComponent::Pathname).group("nope"), nullptr);
    // The search was not written, so it is the wildcard, whose unnamed group is called "0"; the
    // address has no query, so it captures the empty text.
    EXPECT_EQ(*r.component(UrlComponent::Search).group("0"), "");

    auto skipped = pattern.exec("https://a.example.com/x");
    ASSERT_TRUE(skipped && *skipped);
    const auto* rest = (*skipped)->component(UrlComponent::Pathname).group("rest");
    ASSERT_NE(rest, nullptr);
    EXPECT_FALSE(rest->has_value());  // the optional group took no part: undefined
}

TEST(UrlPattern, ExecWithBaseUrlEchoesBoth)
{
    const UrlPattern pattern = create_ok("https://e.test/a/*");
    // The relative "b/c" is resolved against the base to "/a/b/c"; the pattern's trailing "*"
    // captures what follows "/a/", and inputs echoes both arguments in order.
    auto result = pattern.exec("b/c", "https://e.test/a/");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->inputs, (std::vector<UrlPatternInput>{"b/c", "https://e.test/a/"}));
    EXPECT_EQ(*(*result)->component(UrlComponent::Pathname).group("0"), "b/c");
}

TEST(UrlPattern, TextThatIsNoUrlDoesNotMatch)
{
    const UrlPattern pattern = create_ok("*://*");
    EXPECT_EQ(pattern.test("not a url"), false);
    EXPECT_EQ(pattern.test("/relative"), false);
    // A relative text needs a valid base; with an unparsable one the answer is still a plain
    // false.
    EXPECT_EQ(pattern.test("/relative", "also not a url"), false);
    EXPECT_EQ(pattern.test("/relative", "https://e.test"), true);
    // exec succeeds as a call but holds no result.
    auto exec = pattern.exec("not a url");
    ASSERT_TRUE(exec);
    EXPECT_FALSE(exec->has_value());
}

TEST(UrlPattern, DictionaryInputIsCanonicalisedAndMayFail)
{
    // The pattern is written in canonical forms, so the dictionary below, with a Unicode host and
    // a raw space, matches only after being canonicalised the same way.
    const UrlPattern pattern = create_ok(UrlPatternInit{.hostname = "xn--caf-dma.test", .pathname = "/a%20b"});
    EXPECT_EQ(pattern.test(UrlPatternInit{.hostname = "caf\u00E9.test", .pathname = "/a b"}), true);
    // A dictionary that does not canonicalise matches nothing; it is no error.
    EXPECT_EQ(pattern.test(UrlPatternInit{.hostname = "bad host"}), false);
    // A dictionary beside a base is refused with an error, as at creation.
    auto refused = pattern.test(UrlPatternInit{.hostname = "caf\u00E9.test"}, "https://e.test");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, UrlPatternErrorCode::BaseUrlWithInit);
    // Even an empty dictionary is refused once a base is passed, for exec as for test.
    EXPECT_FALSE(pattern.exec(UrlPatternInit{}, "https://e.test"));
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash)
{
    // "\\?" starts the search: a bare "?" after ":x" would make the group optional.
    const UrlPattern pattern = create_ok("https://e.test/Foo/:x\\?Q=1#Top", std::nullopt, UrlPatternOptions{true});
    // The option does not change the stored text: the search keeps "Q=1".
    EXPECT_EQ(pattern.search(), "Q=1");
    EXPECT_EQ(pattern.test("https://e.test/fOO/Bar?q=1#top"), true);
    const UrlPattern exact = create_ok("https://e.test/Foo/:x\\?Q=1#Top");
    // Without the option the same address fails, and only the exact case matches.
    EXPECT_EQ(exact.test("https://e.test/fOO/Bar?q=1#top"), false);
    EXPECT_EQ(exact.test("https://e.test/Foo/Bar?Q=1#Top"), true);
}

TEST(UrlPattern, InvalidUtf8ReadsAsReplacementCharacter)
{
    // "\xFF" is not valid UTF-8, so it reads as U+FFFD, whose UTF-8 bytes are percent-encoded in
    // the pathname.
    const UrlPattern pattern = create_ok("https://e.test/\xFF");
    EXPECT_EQ(pattern.pathname(), "/%EF%BF%BD");
    // A lone lead byte "\xC3" also reads as U+FFFD, so it matches like the real replacement
    // character's bytes below.
    EXPECT_EQ(pattern.test("https://e.test/\xC3"), true);
    EXPECT_EQ(pattern.test("https://e.test/\xEF\xBF\xBD"), true);
}

// The parsed-URL road must decide and capture exactly as the text road does.
TEST(UrlPattern, ParsedUrlAgreesWithText)
{
    // The patterns cover wildcard hosts, optional protocol letters, escaped credentials, a regexp
    // group, an IPv6 host, a non-special scheme and a search with a hash.
    const std::string_view patterns[] = {
        "https://*.vildra.test",
        "https://vildra.test/*",
        "http{s}?://:host/:path*",
        "*://u\\:p@*/*",
        "https://e.test/api/:v(\\d+)",
        "https://[\\:\\:1]:8080/",
        "data\\:*",
        "https://e.test/a?*#x",
    };
    const std::string_view urls[] = {
        "https://a.vildra.test/", "https://vildra.test/x?y#z", "http://e.test/a/b",  "https://u:p@e.test/",
        "https://e.test/api/12",  "https://e.test/api/x",      "http://[::1]:8080/", "data:text/plain,hi",
        "https://e.test/a?q#x",   "https://e.test/a#x",
    };
    // Each pattern is tried on all ten addresses, and the trace names the pair.
    for (const auto text : patterns) {
        const UrlPattern pattern = create_ok(text);
        for (const auto address : urls) {
            SCOPED_TRACE(std::string(text) + " on " + std::string(address));
            // Every address must parse as a Url before the two roads are compared.
            auto url = url::Url::parse(address);
            ASSERT_TRUE(url);
            // The text road's answer is read directly; these addresses all parse, so it holds a
            // value.
            EXPECT_EQ(pattern.test(*url), *pattern.test(address));
            auto from_text = pattern.exec(address);
            auto from_url = pattern.exec(*url);
            ASSERT_TRUE(from_url && from_text);
            // Presence must agree before the results are compared component by component.
            ASSERT_EQ(from_url->has_value(), from_text->has_value());
            if (*from_url) {
                // Compares the input text and captured groups of every component in
                // kAllComponents, not only those the pattern wrote.
                for (const UrlComponent which : kAllComponents) {
                    EXPECT_EQ((*from_url)->component(which).input, (*from_text)->component(which).input);
                    EXPECT_EQ((*from_url)->component(which).groups, (*from_text)->component(which).groups);
                }
            }
        }
    }
}

TEST(UrlPattern, SharedBetweenThreads)
{
    // One const pattern shared by eight threads; each lambda holds its own copy of the shared_ptr.
    const auto pattern =
        std::make_shared<const UrlPattern>(create_ok("https://:sub.e.test/item/:id(\\d+)/:name([a-z]+)"));
    // Counts mismatches from all threads; atomic because every thread writes it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([pattern, t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                // The id and host differ per thread and round, e.g. t = 3, i = 7 gives id "3007"
                // and sub "s3", so a capture crossing between threads would show as a wrong value.
                const std::string id = std::to_string(t * 1000 + i);
                std::string sub = "s";
                sub += std::to_string(t);
                auto result = pattern->exec("https://" + sub + ".e.test/item/" + id + "/abc");
                // Counts any error, non-match or wrong group; the short-circuit stops before
                // dereferencing a missing result.
                if (!result || !*result || *(*result)->component(UrlComponent::Pathname).group("id") != id ||
                    *(*result)->component(UrlComponent::Hostname).group("sub") != sub)
                    ++wrong;
                // "abc/1" puts letters where :id needs digits, so this address must never match.
                if (*pattern->test("https://x.e.test/item/abc/1"))
                    ++wrong;
            }
        });
    }
    // Joined before reading wrong, so every increment is counted.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vildra::url_pattern
