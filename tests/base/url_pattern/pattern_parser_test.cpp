// Tests of the component pattern parser and of the regular expression and pattern text built from
// its parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/url_pattern/pattern_parser.hpp"
#include "platform/base/url_pattern/pattern_string_generator.hpp"
#include "platform/base/url_pattern/regexp_generator.hpp"

namespace vildra::url_pattern {
namespace {

// An identity encoding callback, used as the default by parse_ok.
[[nodiscard]] std::expected<std::string, UrlPatternError> keep(std::string_view text) { return std::string(text); }

// Uppercases ASCII only, so any text that went through the encoder shows up in capitals.
[[nodiscard]] std::expected<std::string, UrlPatternError> upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Fails on any "!". This shows that a callback's own error and code reach the caller unchanged.
[[nodiscard]] std::expected<std::string, UrlPatternError> refuse_bang(std::string_view text)
{
    if (text.find('!') != std::string_view::npos)
        return std::unexpected(UrlPatternError{UrlPatternErrorCode::InvalidComponent, "bang"});
    return std::string(text);
}

// Returns an empty vector on failure, after recording the error text, so callers can still compare
// sizes.
std::vector<Part> parse_ok(std::string_view input, const PatternOptions& options, EncodingCallback encode = keep)
{
    auto parts = parse_pattern_string(input, options, encode);
    EXPECT_TRUE(parts) << input << ": " << (parts ? "" : parts.error().description());
    return parts ? *parts : std::vector<Part>{};
}

TEST(PatternParser, SplitsPathnameIntoParts)
{
    // Part fields here are type, value, modifier, name, prefix and suffix. "/books" stays fixed
    // text. ":id(\\d+)?" becomes an optional regexp part with "/" as its prefix. "*" is the first
    // unnamed group, so its name is "0".
    const auto parts = parse_ok("/books/:id(\\d+)?/*", pathname_options());
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (Part{PartType::FixedText, "/books", PartModifier::None, "", "", ""}));
    EXPECT_EQ(parts[1], (Part{PartType::Regexp, "\\d+", PartModifier::Optional, "id", "/", ""}));
    EXPECT_EQ(parts[2], (Part{PartType::FullWildcard, "", PartModifier::None, "0", "/", ""}));
}

TEST(PatternParser, PrefixIsTakenOnlyForThePrefixCodePoint)
{
    // In the pathname "/" before a group becomes its prefix; "-" stays fixed text.
    const auto parts = parse_ok("-:a/:b", pathname_options());
    // The "-" before ":a" stays a separate fixed-text part, so ":a" gets no prefix; ":b" takes the
    // "/" as its prefix.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (Part{PartType::FixedText, "-", PartModifier::None, "", "", ""}));
    EXPECT_EQ(parts[1], (Part{PartType::SegmentWildcard, "", PartModifier::None, "a", "", ""}));
    EXPECT_EQ(parts[2], (Part{PartType::SegmentWildcard, "", PartModifier::None, "b", "/", ""}));
    // Elsewhere there is no prefix code point at all.
    const auto host = parse_ok("/:a", hostname_options());
    ASSERT_EQ(host.size(), 2u);
    EXPECT_EQ(host[1].prefix, "");
}

TEST(PatternParser, GroupsCarryPrefixSuffixAndModifier)
{
    // Inside braces, text before the name is the prefix and text after the group is the suffix.
    // "{z}?" has no group at all, so it becomes an optional fixed-text part.
    const auto parts = parse_ok("{x:a.y}+{z}?", default_options());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], (Part{PartType::SegmentWildcard, "", PartModifier::OneOrMore, "a", "x", ".y"}));
    EXPECT_EQ(parts[1], (Part{PartType::FixedText, "z", PartModifier::Optional, "", "", ""}));
}

TEST(PatternParser, UnnamedGroupsAreNumberedInOrder)
{
    // Only unnamed groups take numbers: "(a)" is "0", ":n" keeps its name, "*" is "1" and "(b)" is
    // "2".
    const auto parts = parse_ok("(a)/:n/*/(b)", pathname_options());
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].name, "0");
    EXPECT_EQ(parts[1].name, "n");
    EXPECT_EQ(parts[2].name, "1");
    EXPECT_EQ(parts[3].name, "2");
}

TEST(PatternParser, EncodesFixedTextPrefixAndSuffix)
{
    // The callback is applied to fixed text, prefix and suffix, but not to the regexp "x".
    const auto parts = parse_ok("ab{c:n(x)d}e", default_options(), upper);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].value, "AB");
    EXPECT_EQ(parts[1].prefix, "C");
    EXPECT_EQ(parts[1].suffix, "D");
    EXPECT_EQ(parts[1].value, "x");  // a regexp is never encoded
    EXPECT_EQ(parts[2].value, "E");
}

struct ErrorCase {
    std::string_view input;
    UrlPatternErrorCode code;
};

constexpr ErrorCase kErrorCases[] = {
    {"/:id/:id", UrlPatternErrorCode::DuplicateGroupName}, {"{abc", UrlPatternErrorCode::InvalidPattern},
    {"abc}", UrlPatternErrorCode::InvalidPattern},         {"a??", UrlPatternErrorCode::InvalidPattern},
    {"{{a}}", UrlPatternErrorCode::InvalidPattern},        {"{a:b:c}", UrlPatternErrorCode::InvalidPattern},
    {"/x!", UrlPatternErrorCode::InvalidComponent},  // the encoding callback's own error
    {"{!:a}", UrlPatternErrorCode::InvalidComponent},
};

TEST(PatternParser, RefusesBadPatterns)
{
    for (const auto& c : kErrorCases) {
        SCOPED_TRACE(c.input);
        auto parts = parse_pattern_string(c.input, pathname_options(), refuse_bang);
        ASSERT_FALSE(parts);
        EXPECT_EQ(parts.error().code, c.code);
    }
}

struct GenerationCase {
    std::string_view input;
    std::string_view regexp;
    std::string_view pattern;  // normalised text
};

// Each row gives the input, its regular expression and its normalised text. A group with a prefix
// is wrapped as "(?:prefix(capture))". For "+" and "*", the prefix is repeated inside the repeated
// part. "(.*)" normalises to "*", and ":a([^\\/]+?)" normalises to ":a" because that regexp is the
// segment default. "/:a\\x" normalises to "{/:a}x" so that the "x" cannot be read back as part of
// the name.
constexpr GenerationCase kPathnameCases[] = {
    {"/foo/bar", "^\\/foo\\/bar$", "/foo/bar"},
    {"/foo/:id", "^\\/foo(?:\\/([^\\/]+?))$", "/foo/:id"},
    {"/:id?", "^(?:\\/([^\\/]+?))?$", "/:id?"},
    {"/:id+", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))$", "/:id+"},
    {"/:id*", "^(?:\\/((?:[^\\/]+?)(?:\\/(?:[^\\/]+?))*))?$", "/:id*"},
    {"*", "^(.*)$", "*"},
    {"/foo/(.*)", "^\\/foo(?:\\/(.*))$", "/foo/*"},
    {"(\\d+)", "^(\\d+)$", "(\\d+)"},
    {"*?", "^(.*)?$", "*?"},
    {"(.*)+", "^((?:.*)+)$", "*+"},
    {"{abc}?", "^(?:abc)?$", "{abc}?"},
    {"{a:b}?", "^(?:a([^\\/]+?))?$", "{a:b}?"},
    {"{:a}b", "^([^\\/]+?)b$", "{:a}b"},
    {":a:b", "^([^\\/]+?)([^\\/]+?)$", ":a:b"},
    {":a([^\\/]+?)", "^([^\\/]+?)$", ":a"},
    {"([^\\/]+?)", "^([^\\/]+?)$", "([^\\/]+?)"},
    {"{/:a}", "^(?:\\/([^\\/]+?))$", "/:a"},
    {"/{:a.}?", "^\\/(?:([^\\/]+?)\\.)?$", "/{:a.}?"},
    {"/a/{b}", "^\\/a\\/b$", "/a/b"},
    {"\\:x\\*", "^:x\\*$", "\\:x\\*"},
    {"/:a\\x", "^(?:\\/([^\\/]+?))x$", "{/:a}x"},
    {"/{:a\\x}", "^\\/(?:([^\\/]+?)x)$", "/{:a\\x}"},
    {"/a{/}*", "^\\/a(?:\\/)*$", "/a{/}*"},
    {"/*(\\d)", "^(?:\\/(.*))(\\d)$", "/*(\\d)"},
    {"/:a(.*)", "^(?:\\/(.*))$", "/:a(.*)"},
    {"/*:a", "^(?:\\/(.*))([^\\/]+?)$", "/*:a"},
};

TEST(PatternParser, GeneratesRegexpAndPatternText)
{
    for (const auto& c : kPathnameCases) {
        SCOPED_TRACE(c.input);
        // Only the pathname options are used for every row.
        const auto parts = parse_ok(c.input, pathname_options());
        EXPECT_EQ(generate_regexp_and_names(parts, pathname_options()).source, c.regexp);
        const std::string text = generate_pattern_string(parts, pathname_options());
        EXPECT_EQ(text, c.pattern);
        // The normalised text must read back as the same parts.
        EXPECT_EQ(parse_ok(text, pathname_options()), parts) << text;
    }
}

TEST(PatternParser, SegmentWildcardFollowsTheDelimiter)
{
    // A segment wildcard excludes the options' delimiter: "." for hostnames. Default options have
    // no delimiter, which leaves the class "[^]".
    EXPECT_EQ(generate_regexp_and_names(parse_ok(":a", hostname_options()), hostname_options()).source, "^([^\\.]+?)$");
    EXPECT_EQ(generate_regexp_and_names(parse_ok(":a", default_options()), default_options()).source, "^([^]+?)$");
    // Without a delimiter the unnamed form of a segment wildcard is written out in full.
    EXPECT_EQ(generate_pattern_string(parse_ok("([^]+?)", default_options()), default_options()), "([^]+?)");
}

TEST(PatternParser, NameListFollowsGroupOrder)
{
    // Names follow group order, and unnamed groups are numbered as they appear: "x", then "0" for
    // "(a)", "1" for "*", then "y".
    const auto generated =
        generate_regexp_and_names(parse_ok("/:x/(a)/*/{:y}?", pathname_options()), pathname_options());
    EXPECT_EQ(generated.names, (std::vector<std::string>{"x", "0", "1", "y"}));
}

TEST(PatternParser, EscapesForRegexpAndPatternText)
{
    // The regexp escape covers . + * ? ^ $ { } ( ) [ ] | / and backslash, but leaves "-" alone.
    EXPECT_EQ(escape_regexp_string("a.b+c*d?e^f$g{h}i(j)k[l]m|n/o\\p-q"),
              "a\\.b\\+c\\*d\\?e\\^f\\$g\\{h\\}i\\(j\\)k\\[l\\]m\\|n\\/o\\\\p-q");
    // The pattern escape covers + * ? : { } ( ) and backslash, and leaves "/" and "." as they are.
    EXPECT_EQ(escape_pattern_string("a+b*c?d:e{f}g(h)i\\j/k.l"), "a\\+b\\*c\\?d\\:e\\{f\\}g\\(h\\)i\\\\j/k.l");
}

}  // namespace
}  // namespace vildra::url_pattern
