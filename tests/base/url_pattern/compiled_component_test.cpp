// Tests of component compilation and matching: the direct matchers must give exactly what the
// regular expression gives, groups included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url_pattern/compiled_component.hpp"

namespace vildra::url_pattern {
namespace {

[[nodiscard]] std::expected<std::string, UrlPatternError> keep(std::string_view text) { return std::string(text); }

CompiledComponent compile_ok(std::string_view pattern, const PatternOptions& options, MatchStrategy strategy)
{
    auto compiled = CompiledComponent::compile(pattern, keep, options, strategy);
    EXPECT_TRUE(compiled) << pattern << ": " << (compiled ? "" : compiled.error().description());
    return compiled ? *compiled : CompiledComponent();
}

struct AgreementCase {
    std::string_view pattern;
    PatternOptions options;
    std::vector<std::string_view> inputs;
};

const AgreementCase kAgreementCases[] = {
    {"*", default_options(), {"", "abc", "a\nb", "a\rb", "a\u2028b", "\u00E9"}},
    {"https", default_options(), {"https", "http", "HTTPS", "https:", ""}},
    {"", default_options(), {"", "x"}},
    {"*.vildra.test",
     hostname_options(),
     {"a.vildra.test", "a.b.vildra.test", ".vildra.test", "vildra.test", "xvildra.test", "a.vildra.test.evil",
      "\u00E9.vildra.test", "a\n.vildra.test"}},
    {"vildra.test", hostname_options(), {"vildra.test", "VILDRA.TEST", "a.vildra.test"}},
    {":sub.example.com", hostname_options(), {"a.example.com", "a.b.example.com", ".example.com"}},
    {"/:a/:b", pathname_options(), {"/x/y", "/x/y/z", "/x", "//y", "/\u00E9\u00FC/\U0001F6B2"}},
    {"/*/x/*", pathname_options(), {"/a/x/b", "/a/x/b/x/c", "/x/x/x", "/a/x", "/a/b/x/"}},
    {"/books/*", pathname_options(), {"/books/", "/books/a/b", "/books", "/bookshelf"}},
    {"/:name.html", pathname_options(), {"/a.html", "/a.b.html", "/.html", "/a/b.html"}},
    {"*:a", pathname_options(), {"abc", "a", "a/b", ""}},
    {":a*", pathname_options(), {"ab", "a/b"}},
    {"{:a}{:b}", default_options(), {"xy", "xyz", "\u00E9\u00E9", "x"}},
    {"a*b*c", default_options(), {"abc", "aXbYc", "abbc", "acbc", "ab\nbc"}},
    {"/:a/:b/:c/:d", pathname_options(), {"/1/2/3/4", "/1/2/3"}},
    {"/:a?", pathname_options(), {"", "/x", "/x/y"}},
    {"{/foo}?/bar", pathname_options(), {"/bar", "/foo/bar", "/foobar"}},
};

TEST(CompiledComponent, DirectMatchersAgreeWithRegexp)
{
    for (const auto& c : kAgreementCases) {
        const CompiledComponent fast = compile_ok(c.pattern, c.options, MatchStrategy::Fastest);
        const CompiledComponent regexp = compile_ok(c.pattern, c.options, MatchStrategy::RegexpOnly);
        EXPECT_EQ(fast.pattern_string(), regexp.pattern_string());
        EXPECT_EQ(fast.group_names(), regexp.group_names());
        for (const auto input : c.inputs) {
            SCOPED_TRACE(std::string(c.pattern) + " on \"" + std::string(input) + "\"");
            EXPECT_EQ(fast.exec(input), regexp.exec(input));
            EXPECT_EQ(fast.test(input), regexp.test(input));
        }
    }
}

TEST(CompiledComponent, WildcardGroupsTakeLongestOrShortestRun)
{
    const CompiledComponent path = compile_ok("/*/x/*", pathname_options(), MatchStrategy::Fastest);
    EXPECT_EQ(path.exec("/a/x/b/x/c"), (GroupValues{"a/x/b", "c"}));  // the first "*" is greedy
    const CompiledComponent host = compile_ok("*.vildra.test", hostname_options(), MatchStrategy::Fastest);
    EXPECT_EQ(host.exec("a.b.vildra.test"), (GroupValues{"a.b"}));
    EXPECT_EQ(host.exec("vildra.test"), std::nullopt);
    const CompiledComponent pair = compile_ok("{:a}{:b}", default_options(), MatchStrategy::Fastest);
    EXPECT_EQ(pair.exec("xyz"), (GroupValues{"x", "yz"}));  // a segment is lazy
}

TEST(CompiledComponent, LoneWildcardIsKnownToMatchEverything)
{
    EXPECT_TRUE(compile_ok("*", default_options(), MatchStrategy::Fastest).matches_everything());
    EXPECT_TRUE(compile_ok("(.*)", default_options(), MatchStrategy::Fastest).matches_everything());
    EXPECT_FALSE(compile_ok("*", default_options(), MatchStrategy::RegexpOnly).matches_everything());
    EXPECT_FALSE(compile_ok("/*", pathname_options(), MatchStrategy::Fastest).matches_everything());
    EXPECT_FALSE(compile_ok(":x", default_options(), MatchStrategy::Fastest).matches_everything());
}

TEST(CompiledComponent, IgnoreCaseUsesTheRegexp)
{
    PatternOptions options = pathname_options();
    options.ignore_case = true;
    const CompiledComponent path = compile_ok("/foo/:id", options, MatchStrategy::Fastest);
    EXPECT_EQ(path.exec("/FOO/Bar"), (GroupValues{"Bar"}));
    EXPECT_EQ(compile_ok("/foo/:id", pathname_options(), MatchStrategy::Fastest).test("/FOO/Bar"), false);
}

TEST(CompiledComponent, RegexpGroupsAndErrors)
{
    const CompiledComponent component = compile_ok("/:id(\\d+)/(a|b)?", pathname_options(), MatchStrategy::Fastest);
    EXPECT_TRUE(component.has_regexp_groups());
    EXPECT_EQ(component.group_names(), (std::vector<std::string>{"id", "0"}));
    EXPECT_EQ(component.exec("/42"), (GroupValues{"42", std::nullopt}));
    EXPECT_EQ(component.exec("/42/b"), (GroupValues{"42", "b"}));
    EXPECT_EQ(component.exec("/x"), std::nullopt);
    EXPECT_FALSE(compile_ok("/:id/*", pathname_options(), MatchStrategy::Fastest).has_regexp_groups());

    auto bad = CompiledComponent::compile("/(\\m)", keep, pathname_options());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, UrlPatternErrorCode::InvalidRegExp);
}

// A regexp part through the whole road (translation, choice of engine, match), against the answer
// ECMAScript gives for `^(source)$`; the semantics row by row are in ecmascript_regexp_test.
struct RoadRow {
    std::string_view source;
    std::string_view input;
    bool matches;
};

TEST(CompiledComponent, RegexpPartsAnswerAsEcmascript)
{
    const RoadRow rows[] = {
        // Lazy loops over bodies that can match empty used to hang in ICU.
        {"(?:[a-z]?)*?", "B1", false},
        {"(?:a?)*?", "b", false},
        {"(?:a|)+?b", "", false},
        {"(?:a?\?)+?b", "aab", true},
        {"(?:a?)*?", "aa", true},
        // Back references to a group that has not captured match empty.
        {"(?<x>a)?\\k<x>b", "b", true},
        {"(?<x>a)\\k<x>", "ab", false},
        // Unbounded lookbehind.
        {"a(?<=a+)b", "ab", true},
        {"(?<=a+)b", "b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " on \"" + std::string(row.input) + "\"");
        const CompiledComponent component =
            compile_ok("(" + std::string(row.source) + ")", default_options(), MatchStrategy::Fastest);
        auto executed = component.exec(row.input);
        ASSERT_TRUE(executed) << executed.error().description();
        EXPECT_EQ(executed->has_value(), row.matches);
        EXPECT_EQ(component.test(row.input), row.matches);
    }
}

// A runaway backtrack ends with a MatchLimit error, not with "no match".
TEST(CompiledComponent, RunawayMatchIsAnError)
{
    const CompiledComponent component = compile_ok("((?:a+)+b)", default_options(), MatchStrategy::Fastest);
    const std::string input = std::string(40, 'a') + "c";
    auto tested = component.test(input);
    ASSERT_FALSE(tested);
    EXPECT_EQ(tested.error().code, UrlPatternErrorCode::MatchLimit);
    auto executed = component.exec(input);
    ASSERT_FALSE(executed);
    EXPECT_EQ(executed.error().code, UrlPatternErrorCode::MatchLimit);
}

}  // namespace
}  // namespace vildra::url_pattern
