// Tests of the ECMAScript-to-ICU rewriting: ECMAScript's meaning where ICU's differs, the "v"-flag
// class syntax, and the expressions ECMAScript refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url_pattern/backtracking_regexp.hpp"
#include "platform/base/url_pattern/ecmascript_regexp.hpp"
#include "platform/base/url_pattern/icu_regexp.hpp"

namespace vildra::url_pattern {
namespace {

using Groups = std::vector<std::optional<std::string>>;

// Whole-input match of the ECMAScript `source` by the engine a component would choose; the groups
// when it matches.
std::optional<Groups> run(std::string_view source, std::string_view input, bool ignore_case = false)
{
    auto translated = translate_ecmascript_regexp(source);
    EXPECT_TRUE(translated) << source << ": " << (translated ? "" : translated.error().description());
    if (!translated)
        return std::nullopt;
    Groups groups;
    std::expected<bool, UrlPatternError> matched = false;
    auto icu = BacktrackingRegexp::needs_ecmascript_semantics(*translated)
                   ? std::unexpected(UrlPatternError{})
                   : IcuRegexp::compile(*translated, ignore_case);
    if (icu) {
        matched = (*icu)->match(input, &groups);
    } else {
        auto regexp = BacktrackingRegexp::compile(*translated, ignore_case);
        EXPECT_TRUE(regexp) << source << " as " << *translated;
        if (!regexp)
            return std::nullopt;
        matched = (*regexp)->match(input, &groups);
    }
    EXPECT_TRUE(matched) << source << " on \"" << input << "\": " << (matched ? "" : matched.error().description());
    if (!matched || !*matched)
        return std::nullopt;
    return groups;
}

struct MatchCase {
    std::string_view source;
    std::string_view input;
    bool matches;
};

constexpr MatchCase kMeaningCases[] = {
    // "." stops at the four ECMAScript line terminators only.
    {".", "\n", false},
    {".", "\r", false},
    {".", "\u2028", false},
    {".", "\v", true},
    {".", "\u0085", true},
    {".", "\U0001F6B2", true},  // one code point, not two UTF-16 units
    // "$" is the end of input only, "^" its start only.
    {"a$\\n", "a\n", false},
    {"a^b", "ab", false},
    // \d \w \s \b are the ASCII-based ECMAScript sets.
    {"\\d", "7", true},
    {"\\d", "\u0663", false},
    {"\\w", "_", true},
    {"\\w", "\u00E9", false},
    {"\\W", "\u00E9", true},
    {"\\s", "\v", true},
    {"\\s", "\uFEFF", true},
    {"\\S", "\u0085", true},
    {"a\\b", "a", true},
    {"\u00E9\\b", "\u00E9", false},
    {"\u00E9\\B", "\u00E9", true},
    // Escapes.
    {"\\cJ", "\n", true},
    {"\\0", std::string_view("\0", 1), true},
    {"\\x41", "A", true},
    {"\\u{1F6B2}", "\U0001F6B2", true},
    {"\\uD83D\\uDEB2", "\U0001F6B2", true},
    {"\\/\\.\\*", "/.*", true},
    // "v"-flag classes: nested, intersection, subtraction, escaped punctuators.
    {"[[a-z]--[aeiou]]", "b", true},
    {"[[a-z]--[aeiou]]", "a", false},
    {"[[a-z]--a]", "a", false},
    {"[\\d&&[0-4]]", "3", true},
    {"[\\d&&[0-4]]", "7", false},
    {"[[a-c][x-z]]", "y", true},
    {"[^[a-c]]", "b", false},
    {"[\\-\\&]", "-", true},
    {"[&]", "&", true},
    {"[\\q{x|y}]", "y", true},
    {"[^]", "\n", true},
    {"[]", "a", false},
    {"a|[]", "a", true},
    // Properties, by their exact ECMAScript names.
    {"\\p{L}", "\u00E9", true},
    {"\\p{Letter}", "1", false},
    {"\\p{gc=Lu}", "A", true},
    {"\\P{Lu}", "a", true},
    {"\\p{Script=Greek}", "\u03B1", true},
    {"\\p{sc=Grek}", "a", false},
    {"\\p{scx=Grek}", "\u03B1", true},
    {"\\p{ASCII_Hex_Digit}", "f", true},
    {"\\p{Any}", "\n", true},
    // Groups, references, modifiers, quantifiers.
    {"(?<year>\\d{4})-\\k<year>", "2024-2024", true},
    {"(?<year>\\d{4})-\\k<year>", "2024-2025", false},
    {"(a)\\1", "aa", true},
    {"(?i:a)b", "Ab", true},
    {"(?i:a)b", "AB", false},
    {"(?s:.)", "\n", true},
    {"(?m:a$)\\n", "a\n", true},
    {"(?=a)a", "a", true},
    {"(?<!b)a", "a", true},
    {"a{2}", "aa", true},
    {"a{2,}", "aaaa", true},
    {"a{1,2}", "aaa", false},
};

TEST(EcmascriptRegexp, KeepsEcmascriptMeaning)
{
    for (const auto& c : kMeaningCases) {
        SCOPED_TRACE(std::string(c.source) + " on \"" + std::string(c.input) + "\"");
        EXPECT_EQ(run(c.source, c.input).has_value(), c.matches);
    }
}

TEST(EcmascriptRegexp, GroupValuesAndUndefinedGroups)
{
    EXPECT_EQ(run("(a)|(b)", "b"), (Groups{std::nullopt, "b"}));
    EXPECT_EQ(run("(?<x>a)(b)?", "a"), (Groups{"a", std::nullopt}));
    // A repetition from zero never takes an empty iteration: the group stays undefined.
    EXPECT_EQ(run("(.*)?", ""), (Groups{std::nullopt}));
    EXPECT_EQ(run("a(.*)?", "a"), (Groups{std::nullopt}));
    EXPECT_EQ(run("(.*)?", "xy"), (Groups{"xy"}));
    EXPECT_EQ(run("(.*?)?b", "ab"), (Groups{"a"}));
    EXPECT_EQ(run("((?:.*)*)", "ab"), (Groups{"ab"}));
    EXPECT_EQ(run("(a*)?b", "b"), (Groups{std::nullopt}));
    EXPECT_EQ(run("(\\d*?)?x", "x"), (Groups{std::nullopt}));
    // Only a lone starred atom is rewritten: these bodies need their empty parts.
    EXPECT_EQ(run("((a*)(b*))?", "a"), (Groups{"a", "a", ""}));
    EXPECT_EQ(run("(a*b*)?", "a"), (Groups{"a"}));
    EXPECT_EQ(run("(a*)", ""), (Groups{""}));
    EXPECT_EQ(run("(a*){0}b", "b"), (Groups{std::nullopt}));
    EXPECT_EQ(run("([^\\/]+?)(.*)", "ab/c"), (Groups{"a", "b/c"}));
}

struct GroupsRow {
    std::string_view source;
    std::string_view input;
    std::optional<Groups> groups;  // nothing: no match
};

void expect_groups(const std::vector<GroupsRow>& rows)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.source) + " on \"" + std::string(row.input) + "\"");
        EXPECT_EQ(run(row.source, row.input), row.groups);
    }
}

// Past its minimum an iteration that matches empty fails, and each iteration starts with the
// groups inside it unset (answers as ECMAScript gives them).
TEST(EcmascriptRegexp, QuantifiedGroupsFollowEcmascript)
{
    expect_groups({
        {"((?:[a-z]?)*?)", "B1", std::nullopt},
        {"((?:a?)*?)", "b", std::nullopt},
        {"((?:a|)+?b)", "", std::nullopt},
        {"((?:a?\?)+?b)", "aab", Groups{"aab"}},
        {"(?:(a)|b)*", "ab", Groups{std::nullopt}},
        {"((a)|b)+", "ab", Groups{"b", std::nullopt}},
        {"(a|)?", "", Groups{std::nullopt}},
        {"(z)((a+)?(b+)?(c))*", "zaacbbbcac", Groups{"z", "ac", "a", std::nullopt, "c"}},
        {"(?:(?=a)|b)*a", "a", Groups{}},
    });
}

// A back reference to a group that has not captured matches the empty string.
TEST(EcmascriptRegexp, BackReferenceToUnsetGroupMatchesEmpty)
{
    expect_groups({
        {"(\\1)", "", Groups{""}},
        {"((?<x>a)?\\k<x>b)", "b", Groups{"b", std::nullopt}},
        {"(\\2)(a)", "a", Groups{"", "a"}},
        {"(a)?\\1b", "b", Groups{std::nullopt}},
        {"(a)\\1", "ab", std::nullopt},
        {"(?:(a)|b\\1)+", "ab", Groups{std::nullopt}},
        {"(.)(?!\\1).", "ab", Groups{"a"}},
        {"(.)(?!\\1).", "aa", std::nullopt},
        {"(?=(a+))a*b\\1", "baaabac", std::nullopt},
    });
}

// Lookbehind of any length, matched backwards.
TEST(EcmascriptRegexp, UnboundedLookbehind)
{
    expect_groups({
        {"a(?<=a+)b", "ab", Groups{}},
        {"(?<=a+)b", "b", std::nullopt},
        {"x(?<=(a*)x)", "x", Groups{""}},
        {"12(?<=(\\d+)(\\d+))\\$", "12$", Groups{"1", "2"}},
        {"ab(?<=\\1(a)b)", "ab", std::nullopt},  // read backwards: the group is set before the reference
        {"ab(?<=(a)\\1b)", "ab", Groups{"a"}},
        {"b(?<!a+b)", "b", Groups{}},
        {"ab(?<!a+b)", "ab", std::nullopt},
        {"b(?<=b?\?b{1,2}?a?\?)", "b", Groups{}},  // bounded, but lazy: ICU refuses it
        {"bba(?<![ab]?\?)", "bba", std::nullopt},
    });
}

TEST(EcmascriptRegexp, IgnoreCaseComesFromTheFlag)
{
    EXPECT_TRUE(run("[a-c]x", "BX", true));
    EXPECT_FALSE(run("[a-c]x", "BX", false));
    EXPECT_TRUE(run("\\u{E9}", "\u00C9", true));
}

constexpr std::string_view kRefused[] = {
    "\\m",  // identity escapes are only syntax characters and "/"
    "\\-",  // "\-" only inside a class
    "\\",
    "a**",  // nothing to repeat
    "*a",
    "x|+",
    "(?=a)*",  // lookarounds cannot be repeated
    "(?<=a)?",
    "{1}",
    "a{",  // a brace that is no quantifier
    "a{1",
    "a{,2}",
    "a{2,1}",
    "]",
    "}",
    "(",
    "a)",
    "(?<a>x)(?<a>y)",  // duplicate name
    "(?<1a>x)",
    "\\k<nope>",
    "(?<a>x)\\k<b>",
    "(a)\\2",  // reference past the last group
    "\\00",
    "\\x1",
    "\\c1",
    "\\u{110000}",
    "\\u12",
    "(?ii:a)",
    "(?-:a)",
    "(?x:a)",
    "(?a)",
    "[a-]",  // "v": "-" only in ranges or as "--"
    "[(]",   // "v": class syntax characters must be escaped
    "[a&&&b]",
    "[a&&b--c]",  // operators cannot mix
    "[ab&&c]",    // a union cannot be an operand
    "[a-z&&b]",
    "[a--]",
    "[a!!b]",  // reserved double punctuator
    "[z-a]",
    "[a",
    "\\p{letter}",  // names are exact
    "\\p{Script=greek}",
    "\\p{Foo=Bar}",
    "\\p{Nope}",
    "\\p{L",
    "\\P{RGI_Emoji}",
};

TEST(EcmascriptRegexp, RefusesWhatEcmascriptRefuses)
{
    for (const auto source : kRefused) {
        SCOPED_TRACE(source);
        auto translated = translate_ecmascript_regexp(source);
        ASSERT_FALSE(translated) << *translated;
        EXPECT_EQ(translated.error().code, UrlPatternErrorCode::InvalidRegExp);
    }
}

// Classes that hold strings ("v" flag): \q{...} and properties of strings match their strings
// longest first, then their code points; set operations work on strings too.
TEST(EcmascriptRegexp, ClassesWithStrings)
{
    expect_groups({
        {"[\\q{ab|c}]", "ab", Groups{}},
        {"[\\q{ab|c}]", "c", Groups{}},
        {"[\\q{ab|c}]", "b", std::nullopt},
        {"([\\q{ab|a}])(b?)", "ab", Groups{"ab", ""}},
        {"[\\q{abc|ab|}]", "", Groups{}},
        {"[[\\q{ab|c}]--\\q{ab}]", "ab", std::nullopt},
        {"[\\q{ab}&&[\\q{ab}c]]", "ab", Groups{}},
        {"\\p{RGI_Emoji}", "\U0001F44D\U0001F3FD", Groups{}},
        {"\\p{RGI_Emoji}", "\U0001F1EB\U0001F1F7", Groups{}},
        {"\\p{RGI_Emoji}", "a", std::nullopt},
        {"[\\p{RGI_Emoji}--\\q{\U0001F1EB\U0001F1F7}]", "\U0001F1EB\U0001F1F7", std::nullopt},
        {"[\\p{RGI_Emoji}a]+", "a\U0001F44D\U0001F3FD", Groups{}},
        {"\\p{Emoji_Keycap_Sequence}", "1\uFE0F\u20E3", Groups{}},
    });
    EXPECT_TRUE(run("[\\q{AB}]", "ab", true));
}

// A negated class cannot hold strings, in ECMAScript as here.
TEST(EcmascriptRegexp, RefusesNegatedClassesWithStrings)
{
    for (const std::string_view source : {"[^\\q{ab}]", "\\P{RGI_Emoji}", "[^[\\p{RGI_Emoji}]]"}) {
        SCOPED_TRACE(source);
        auto translated = translate_ecmascript_regexp(source);
        ASSERT_FALSE(translated);
        EXPECT_EQ(translated.error().code, UrlPatternErrorCode::InvalidRegExp);
    }
    // ICU itself refuses unbounded lookbehind, so such expressions go to the backtracking matcher.
    auto translated = translate_ecmascript_regexp("(?<=a+)b");
    ASSERT_TRUE(translated);
    EXPECT_FALSE(IcuRegexp::compile(*translated, false));
    EXPECT_TRUE(BacktrackingRegexp::needs_ecmascript_semantics(*translated));
}

}  // namespace
}  // namespace vildra::url_pattern
