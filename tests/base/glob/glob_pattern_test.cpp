// Tests of GlobPattern: matching cases, compile errors, and agreement with fnmatch(3) (flags 0).
#include "platform/base/glob/glob_pattern.hpp"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::glob {
namespace {

// One row of the table: the pattern is compiled, then matched against the whole text, and the
// result must equal expected.
struct MatchCase {
    std::string_view pattern;
    std::string_view text;
    bool expected;
};

// Every pattern here must compile. Rows are grouped by the syntax they exercise, and each group's
// comment states the rule its rows pin down. For example, "*-panel" refuses "left-panel-2" because
// the match covers the whole label, not a prefix or suffix.
constexpr MatchCase kMatchCases[] = {
    // Plain text: whole label, case-sensitive.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "main2", false},
    {"main", "mai", false},
    {"main", "", false},
    {"", "", true},
    {"", "a", false},
    // "*": any run, the empty one and "/" included.
    {"*", "", true},
    {"*", "anything/at/all", true},
    {"main*", "main", true},
    {"main*", "main-2", true},
    {"*-panel", "left-panel", true},
    {"*-panel", "left-panel-2", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "a/x/b/y/c", true},
    {"a*b*c", "acb", false},
    {"a**b", "ab", true},
    {"*a*", "bab", true},
    {"*ab", "aab", true},
    {"*aab", "aaab", true},
    {"a*", "ba", false},
    // "?": exactly one byte, "/" included.
    {"?", "", false},
    {"?", "/", true},
    {"w?", "w1", true},
    {"w?", "w", false},
    {"w?", "w12", false},
    {"?*?", "ab", true},
    {"?*?", "a", false},
    // A leading "." is an ordinary byte.
    {"*", ".hidden", true},
    {"?hidden", ".hidden", true},
    {".*", ".x", true},
    // Classes: members, ranges, negation with "!" and "^".
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[abc]", "", false},
    {"[abc]", "ab", false},
    {"w[0-9]", "w7", true},
    {"w[0-9]", "wa", false},
    {"[a-cx-z]", "y", true},
    {"[a-cx-z]", "m", false},
    {"[!0-9]", "a", true},
    {"[!0-9]", "5", false},
    {"[^0-9]", "a", true},
    {"[^0-9]", "5", false},
    {"[!a]", "", false},
    {"[!a]", "/", true},
    // "]" first in the class is a member; "-" first, last or after a range is a member.
    {"[]]", "]", true},
    {"[]a]", "a", true},
    {"[!]]", "]", false},
    {"[!]]", "x", true},
    {"[]-a]", "^", true},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    {"[a-c-e]", "-", true},
    {"[a-c-e]", "d", false},
    {"[a-c-e]", "e", true},
    {"[--0]", ".", true},
    // Outside a class "]" is literal; inside, "*" and "?" are plain members.
    {"a]", "a]", true},
    {"[*?]", "*", true},
    {"[*?]", "a", false},
    // Escapes, outside and inside classes.
    {"\\*", "*", true},
    {"\\*", "a", false},
    {"\\?", "?", true},
    {"\\[a]", "[a]", true},
    {"\\\\", "\\", true},
    {"\\a", "a", true},
    {"[\\]]", "]", true},
    {"[\\]]", "\\", false},
    {"[a\\-c]", "-", true},
    {"[a\\-c]", "b", false},
    {"[a-\\z]", "m", true},
    {"[\\!a]", "!", true},
    // "[" inside a class is a member unless it opens "[:name:]".
    {"[[]", "[", true},
    {"[a[]", "[", true},
    {"[[:]", ":", true},
    {"[[:alpha]", "[", true},
    {"[[:Alpha:]]", "A]", true},  // not a name: "[", ":" and the letters are members, "]" follows
    // Named classes, in their ASCII meaning.
    {"[[:digit:]]", "7", true},
    {"[[:digit:]]", "a", false},
    {"[[:alpha:][:digit:]_]", "_", true},
    {"[![:space:]]", " ", false},
    {"[![:space:]]", "x", true},
    {"[[:upper:]]", "\xC3", false},
    {"[[:alpha:]-z]", "-", true},
    // Bytes, not characters: "é" in UTF-8 is two bytes.
    {"?", "\xC3\xA9", false},
    {"??", "\xC3\xA9", true},
    {"caf\xC3\xA9", "caf\xC3\xA9", true},
    // Embedded NUL bytes are ordinary bytes.
    {std::string_view("a\0b", 3), std::string_view("a\0b", 3), true},
    {"a?b", std::string_view("a\0b", 3), true},
};

TEST(GlobPatternMatch, MatchesEachCase)
{
    // ASSERT_TRUE inside the loop ends the whole test at the first pattern that fails to compile,
    // so later rows are not reached until that one compiles.
    for (const MatchCase& c : kMatchCases) {
        // One test body checks every row, so the trace is what names the failing pattern and text.
        SCOPED_TRACE(testing::Message() << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"");
        auto pattern = GlobPattern::compile(c.pattern);
        // error() is only read in the streamed message, which gtest evaluates only when the
        // assertion fails, that is, when there is no value.
        ASSERT_TRUE(pattern.has_value()) << pattern.error().message();
        EXPECT_EQ(pattern->matches(c.text), c.expected);
        // text() must give back the source pattern byte for byte, including the rows with embedded
        // NUL bytes, which rely on sized string_views.
        EXPECT_EQ(pattern->text(), c.pattern);
    }
}

// position is the byte offset the fault is reported at. For an unclosed class it is the opening
// "[", for a reversed range its first endpoint, for a named-class fault the inner "[", and for a
// trailing escape the backslash.
struct ErrorCase {
    std::string_view pattern;
    GlobErrorCode code;
    std::size_t position;
};

// Some rows look closed but are not: in "[]" and "[!]" the first "]" is a member, and in "[\]" the
// "]" is escaped, so no closing bracket remains. In "[a-\]]" the escaped "]" ends the range and
// sorts below "a", so the range is reversed at offset 1.
constexpr ErrorCase kErrorCases[] = {
    {"[", GlobErrorCode::UnterminatedClass, 0},
    {"[abc", GlobErrorCode::UnterminatedClass, 0},
    {"main[", GlobErrorCode::UnterminatedClass, 4},
    {"[]", GlobErrorCode::UnterminatedClass, 0},
    {"[!]", GlobErrorCode::UnterminatedClass, 0},
    {"[^", GlobErrorCode::UnterminatedClass, 0},
    {"[a-", GlobErrorCode::UnterminatedClass, 0},
    {"[\\", GlobErrorCode::UnterminatedClass, 0},
    {"[\\]", GlobErrorCode::UnterminatedClass, 0},
    {"[[:alpha:]", GlobErrorCode::UnterminatedClass, 0},
    {"x[z-a]", GlobErrorCode::ReversedRange, 2},
    {"[ab9-0]", GlobErrorCode::ReversedRange, 3},
    {"[a-\\]]", GlobErrorCode::ReversedRange, 1},
    {"[a-[:digit:]]", GlobErrorCode::RangeWithNamedClass, 3},
    {"[[:letter:]]", GlobErrorCode::UnknownNamedClass, 1},
    {"[[::]]", GlobErrorCode::UnknownNamedClass, 1},
    {"[[.a.]]", GlobErrorCode::UnsupportedClassElement, 1},
    {"[[=a=]]", GlobErrorCode::UnsupportedClassElement, 1},
    {"\\", GlobErrorCode::TrailingEscape, 0},
    {"main\\", GlobErrorCode::TrailingEscape, 4},
};

// Each malformed pattern must be refused with both the listed code and the listed offset.
TEST(GlobPatternCompile, RefusesEachMalformedPattern)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.pattern);
        auto pattern = GlobPattern::compile(c.pattern);
        ASSERT_FALSE(pattern.has_value());
        EXPECT_EQ(pattern.error().code, c.code);
        EXPECT_EQ(pattern.error().position, c.position);
    }
}

// Every message has the form <fault> at offset <position> in glob pattern "<pattern>". For
// example, "ab[cd" is unterminated at its "[", which is byte 2.
TEST(GlobPatternCompile, ErrorMessagesNameTheFaultAndThePattern)
{
    EXPECT_EQ(GlobPattern::compile("ab[cd").error().message(),
              "character class \"[\" has no closing \"]\" at offset 2 in glob pattern \"ab[cd\"");
    EXPECT_EQ(GlobPattern::compile("[z-a]").error().message(),
              "range \"z-a\" ends below its start at offset 1 in glob pattern \"[z-a]\"");
    EXPECT_EQ(GlobPattern::compile("a\\").error().message(),
              "the pattern ends with an escape character \"\\\" that escapes nothing at offset 1 in glob "
              "pattern \"a\\\"");
    EXPECT_EQ(GlobPattern::compile("[[:word:]]").error().message(),
              "unknown character class name \"word\" at offset 1 in glob pattern \"[[:word:]]\"");
}

// The pattern has eleven stars. With no "b" in the text, the failing match is the costly one,
// since naive backtracking would retry every star at every later position.
TEST(GlobPatternMatch, ManyStarsStayFast)
{
    // Exponential backtracking would not finish on this; the star walk does about n x m steps.
    const std::string text(20000, 'a');
    auto pattern = GlobPattern::compile("*a*a*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(pattern.has_value());
    EXPECT_FALSE(pattern->matches(text));
    // Appending the "b" lets the last star absorb the remaining run of "a", so the same pattern
    // now matches.
    EXPECT_TRUE(pattern->matches(text + "b"));
}

// Flags 0 sets none of FNM_PATHNAME, FNM_PERIOD or FNM_NOESCAPE, so "/" and a leading "." are
// ordinary bytes and backslash escapes, as in the match table. c_str() ends at the first NUL, so
// the inputs passed here carry none.
bool fnmatch_matches(const std::string& pattern, const std::string& text)
{
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Every string over `alphabet` of length 0 to `max_length`.
std::vector<std::string> all_strings(std::string_view alphabet, std::size_t max_length)
{
    // Strings are built level by level: out[begin, end) holds the strings of the previous length,
    // and each is extended by every alphabet byte in order. With k bytes the result has 1 + k +
    // ... + k^max_length strings, for example 1 + 7 + 49 + 343 = 400 for the seven text bytes up
    // to length 3.
    std::vector<std::string> out = {""};
    std::size_t begin = 0;
    for (std::size_t length = 1; length <= max_length; ++length) {
        // end is fixed before appending, so strings pushed in this round are only extended in the
        // next one.
        const std::size_t end = out.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                out.push_back(out[i] + c);
        begin = end;
    }
    return out;
}

// Compares with fnmatch for every pattern that compiles; returns how many compiled.
std::size_t cross_check(const std::vector<std::string>& patterns, const std::vector<std::string>& texts)
{
    std::size_t compiled = 0;
    // Patterns that fail to compile are skipped rather than compared, since fnmatch has no notion
    // of a refused pattern. The returned count shows how many were actually checked.
    for (const std::string& text_of_pattern : patterns) {
        auto pattern = GlobPattern::compile(text_of_pattern);
        if (!pattern)
            continue;
        ++compiled;
        for (const std::string& text : texts) {
            if (pattern->matches(text) != fnmatch_matches(text_of_pattern, text)) {
                ADD_FAILURE() << "pattern \"" << text_of_pattern << "\", text \"" << text << "\": ours "
                              << pattern->matches(text);
                // Stops at the first disagreement, so a systematic difference reports one case
                // instead of thousands; the count returned is then partial.
                return compiled;
            }
        }
    }
    return compiled;
}

TEST(GlobPatternFnmatch, AgreesOnEveryShortPattern)
{
    // All patterns up to five bytes over the bytes with a meaning in the syntax, against all texts
    // up to three bytes over bytes those patterns can name (longer texts: the random test below).
    const auto patterns = all_strings("a-*?[]!^\\:", 5);
    const auto texts = all_strings("ab-]![\\", 3);
    const std::size_t compiled = cross_check(patterns, texts);
    std::cout << "short patterns: " << compiled << " of " << patterns.size() << " compile, each checked on "
              << texts.size() << " texts\n";
}

TEST(GlobPatternFnmatch, AgreesOnRandomLongerPatterns)
{
    // A fixed seed makes each run draw the same patterns. mt19937's sequence is fixed by the
    // standard, though uniform_int_distribution may map it differently between standard libraries.
    std::mt19937 random(20240611);
    // "*" appears twice, so stars are drawn at twice the rate of other bytes. "/" and "." check
    // that they stay ordinary, and a byte above 0x7F checks matching beyond ASCII.
    constexpr std::string_view kPatternBytes = "abc-/.*?*[]!^\\:x\xE9";
    // The text bytes include "*" and "?" so that escaped and class members get to match them
    // literally.
    constexpr std::string_view kTextBytes = "abc-/.[]!^\\:x*?\xE9";
    auto random_string = [&](std::string_view alphabet, std::size_t max_length) {
        // The length is uniform over 0 to max_length inclusive, and then every byte is drawn
        // uniformly from the alphabet.
        std::string out(std::uniform_int_distribution<std::size_t>(0, max_length)(random), ' ');
        for (char& c : out)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        return out;
    };
    std::vector<std::string> patterns;
    for (int i = 0; i < 20000; ++i)
        patterns.push_back(random_string(kPatternBytes, 12));
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i)
        texts.push_back(random_string(kTextBytes, 10));
    const std::size_t compiled = cross_check(patterns, texts);
    std::cout << "random patterns: " << compiled << " of " << patterns.size() << " compile, each checked on "
              << texts.size() << " texts\n";
}

// Every one of these patterns must compile, so cross_check must return their full count. Each is
// compared with fnmatch on all 255 one-byte texts.
TEST(GlobPatternFnmatch, AgreesOnNamedClassesAndRangesForEveryByte)
{
    const std::vector<std::string> patterns = {
        "[[:alnum:]]", "[[:alpha:]]",  "[[:blank:]]",  "[[:cntrl:]]",   "[[:digit:]]",
        "[[:graph:]]", "[[:lower:]]",  "[[:print:]]",  "[[:punct:]]",   "[[:space:]]",
        "[[:upper:]]", "[[:xdigit:]]", "[![:alnum:]]", "[^[:punct:]x]", "[a-z]",
        "[!a-z]",      "[\x01-\x7F]",  "[\x80-\xFF]",  "[ -~]",         "?",
    };
    std::vector<std::string> texts;
    // NUL is left out because fnmatch reads C strings and would see an empty text.
    for (int c = 1; c < 256; ++c)
        texts.emplace_back(1, static_cast<char>(c));
    EXPECT_EQ(cross_check(patterns, texts), patterns.size());
}

}  // namespace
}  // namespace vildra::glob
