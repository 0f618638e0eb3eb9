// Tests of semantic versions: what parses to what, what is refused and why, and precedence.
#include "platform/base/semver/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vildra::semver {
namespace {

// Parses text the calling test expects to be valid. On failure the parser's message is recorded
// and a default Version is returned, so the caller keeps running instead of reading an absent
// value.
Version must_parse(std::string_view text)
{
    auto version = Version::parse(text);
    EXPECT_TRUE(version.has_value()) << text << ": " << version.error().message();
    return version ? *version : Version{};
}

// One valid input and the parts it must yield. pre_release and build hold the dot-separated
// identifiers in input order, as text.
struct ValidCase {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

TEST(SemverParse, ReadsEachPart)
{
    // The last two cases mark the size rules. The version numbers take the full 64-bit range,
    // while a digits-only pre-release identifier one above that range still parses as text.
    const ValidCase cases[] = {
        {"1.1.2", 1, 1, 2, {}, {}},
        {"0.0.0", 0, 0, 0, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"1.2.0-beta.1", 1, 2, 0, {"beta", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.-01", 1, 0, 0, {"0a", "-01"}, {}},  // not digits only: leading zeros allowed
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+001.0", 1, 0, 0, {}, {"001", "0"}},  // build identifiers may have leading zeros
        {"1.0.0-rc.1+build.1", 1, 0, 0, {"rc", "1"}, {"build", "1"}},
        {"18446744073709551615.0.18446744073709551615", UINT64_MAX, 0, UINT64_MAX, {}, {}},
        {"1.0.0-18446744073709551616", 1, 0, 0, {"18446744073709551616"}, {}},  // identifiers have no size limit
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = Version::parse(c.text);
        ASSERT_TRUE(version.has_value()) << version.error().message();
        EXPECT_EQ(version->major(), c.major);
        EXPECT_EQ(version->minor(), c.minor);
        EXPECT_EQ(version->patch(), c.patch);
        EXPECT_EQ(version->pre_release(), c.pre_release);
        EXPECT_EQ(version->build(), c.build);
        // The round trip must reproduce the input byte for byte, so identifiers such as "001" or
        // "-01" keep their exact text and are not normalised.
        EXPECT_EQ(version->to_string(), c.text);
    }
}

TEST(SemverParse, ProductVersionIsOneOneTwo)
{
    const Version version = must_parse("1.1.2");
    EXPECT_EQ(version, Version(1, 1, 2));
    EXPECT_EQ(Version(1, 1, 2).to_string(), "1.1.2");
}

// The error a malformed text must give: its code and the zero-based byte position the parser
// reports.
struct InvalidCase {
    std::string_view text;
    VersionErrorCode code;
    std::size_t position;
};

TEST(SemverParse, RefusesEachMalformedText)
{
    // Positions point at the start of the offending identifier, the stray byte, or the end of
    // input. For example, "1.1" reports 3, its length. "1.1.2-rc.01" reports 9, where "01" begins.
    // "1.1.2-rc." reports 9, the empty identifier after the final dot.
    constexpr InvalidCase cases[] = {
        {"", VersionErrorCode::Empty, 0},
        {"1", VersionErrorCode::UnexpectedEnd, 1},
        {"1.1", VersionErrorCode::UnexpectedEnd, 3},
        {"1.1.", VersionErrorCode::UnexpectedEnd, 4},
        {"1..2", VersionErrorCode::UnexpectedCharacter, 2},
        {"1.1.2.3", VersionErrorCode::UnexpectedCharacter, 5},
        {"01.1.2", VersionErrorCode::LeadingZero, 0},
        {"1.01.2", VersionErrorCode::LeadingZero, 2},
        {"1.1.02", VersionErrorCode::LeadingZero, 4},
        {"00.1.2", VersionErrorCode::LeadingZero, 0},
        {"1.1.2-", VersionErrorCode::EmptyIdentifier, 6},
        {"1.1.2+", VersionErrorCode::EmptyIdentifier, 6},
        {"1.1.2-01", VersionErrorCode::LeadingZero, 6},
        {"1.1.2-rc.01", VersionErrorCode::LeadingZero, 9},
        {"1.1.2-rc..1", VersionErrorCode::EmptyIdentifier, 9},
        {"1.1.2-rc.", VersionErrorCode::EmptyIdentifier, 9},
        {"1.1.2-.rc", VersionErrorCode::EmptyIdentifier, 6},
        {"1.1.2-+b", VersionErrorCode::EmptyIdentifier, 6},
        {"1.1.2+b..c", VersionErrorCode::EmptyIdentifier, 8},
        {"1.1.2++", VersionErrorCode::EmptyIdentifier, 6},
        {"1.1.2+b+c", VersionErrorCode::UnexpectedCharacter, 7},
        {"1.1.2-rc_1", VersionErrorCode::UnexpectedCharacter, 8},
        {"1.1.2-_", VersionErrorCode::UnexpectedCharacter, 6},
        {"1.1.2x", VersionErrorCode::UnexpectedCharacter, 5},
        {"18446744073709551616.0.0", VersionErrorCode::Overflow, 0},
        {"1.99999999999999999999.0", VersionErrorCode::Overflow, 2},
        {" 1.1.2", VersionErrorCode::UnexpectedCharacter, 0},
        {"1.1.2 ", VersionErrorCode::UnexpectedCharacter, 5},
        {"1. 1.2", VersionErrorCode::UnexpectedCharacter, 2},
        {"1.1.2\n", VersionErrorCode::UnexpectedCharacter, 5},
        {"1.1.2-r\xC3\xA9", VersionErrorCode::UnexpectedCharacter, 7},
        {"v1.1.2", VersionErrorCode::UnexpectedCharacter, 0},
        {"-1.1.2", VersionErrorCode::UnexpectedCharacter, 0},
        {"1.1.2-rc.1 ", VersionErrorCode::UnexpectedCharacter, 10},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = Version::parse(c.text);
        // The streamed text is built only when this assertion fails, which is exactly when there
        // is a value to print.
        ASSERT_FALSE(version.has_value()) << version->to_string();
        EXPECT_EQ(version.error().code, c.code) << version.error().message();
        EXPECT_EQ(version.error().position, c.position) << version.error().message();
    }
}

// Messages name the part being parsed and say what was expected. A byte outside printable ASCII is
// shown in hex rather than quoted, as the tab at position 5 shows.
TEST(SemverParse, DescribesTheFault)
{
    EXPECT_EQ(Version::parse("1.1x.2").error().message(),
              "unexpected character 'x' at position 3 after the minor version number, expected '.'");
    EXPECT_EQ(Version::parse("1.x.2").error().message(),
              "unexpected character 'x' at position 2 while parsing the minor version number");
    EXPECT_EQ(Version::parse("01.1.2").error().message(),
              "invalid leading zero in the major version number at position 0");
    EXPECT_EQ(Version::parse("1.1").error().message(),
              "unexpected end of input after the minor version number, expected '.'");
    EXPECT_EQ(Version::parse("1.1.2-rc..1").error().message(), "empty pre-release identifier at position 9");
    EXPECT_EQ(Version::parse("1.1.2+").error().message(), "empty build metadata identifier at position 6");
    EXPECT_EQ(Version::parse("99999999999999999999.0.0").error().message(),
              "the major version number at position 0 does not fit in 64 bits");
    EXPECT_EQ(Version::parse("1.1.2\t").error().message(),
              "unexpected byte 0x09 at position 5 after the patch version number");
    EXPECT_EQ(Version::parse("").error().message(), "empty string, expected a semantic version");
}

// Checks that `chain` is strictly increasing, pair by pair in both directions.
void expect_increasing(const std::vector<std::string_view>& chain)
{
    // Every entry is parsed up front. An unparsable entry has already been reported by must_parse
    // and stands in as a default Version.
    std::vector<Version> versions;
    for (std::string_view text : chain)
        versions.push_back(must_parse(text));
    // Compares every ordered pair, each entry with itself included, so both directions of every
    // inequality are checked and equality holds only on the diagonal. The eight-entry chain below
    // makes 64 comparisons.
    for (std::size_t i = 0; i < versions.size(); ++i) {
        for (std::size_t j = 0; j < versions.size(); ++j) {
            SCOPED_TRACE(testing::Message() << chain[i] << " vs " << chain[j]);
            // An entry's position in the chain gives the expected result: entry 2 against entry 5
            // must compare less, and 5 against 2 greater.
            const auto expected = i <=> j;
            EXPECT_EQ(versions[i] <=> versions[j], expected);
            EXPECT_EQ(versions[i] == versions[j], i == j);
        }
    }
}

TEST(SemverOrder, FollowsThePrecedenceChain)
{
    // Within one set of numbers, identifiers compare one by one: "11" ranks above "2" numerically,
    // and text ranks above a number. A shorter list ranks below a longer one it is a prefix of. A
    // version with no pre-release ranks above every pre-release of the same numbers.
    expect_increasing({"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"});
}

TEST(SemverOrder, PlacesTheProductVersion)
{
    // 1.1.2 is above 1.1.1 and 1.1.2-rc.1, below 1.1.3 and 1.2.0; 1.2.0-beta.1 sits between.
    expect_increasing({"1.1.1", "1.1.2-rc.1", "1.1.2", "1.1.3", "1.2.0-beta.1", "1.2.0"});
}

TEST(SemverOrder, ComparesNumbersAsNumbers)
{
    // "1.10.0" above "1.9.0" shows that numeric parts compare as numbers, not as text.
    expect_increasing({"0.0.0", "0.0.1", "0.1.0", "1.9.0", "1.10.0", "2.0.0", "10.0.0", "18446744073709551615.0.0"});
    // Digits-only identifiers rank below the others, including one too large for 64 bits. The
    // remaining identifiers order by ASCII, so "-" precedes "0a", which precedes "A" and then "a".
    expect_increasing({"1.0.0-0", "1.0.0-1", "1.0.0-9", "1.0.0-10", "1.0.0-99", "1.0.0-100",
                       "1.0.0-18446744073709551616", "1.0.0--", "1.0.0-0a", "1.0.0-A", "1.0.0-a", "1.0.0-a.0"});
}

TEST(SemverOrder, BreaksTiesOnBuildMetadata)
{
    // Here build metadata does split versions that are otherwise equal. No build ranks lowest.
    // Digits compare by value, and equal values such as "0" and "00" are then split, with the
    // leading-zero form ranking higher. Text outranks digits, as in the pre-release.
    expect_increasing({"1.1.2", "1.1.2+0", "1.1.2+00", "1.1.2+1", "1.1.2+01", "1.1.2+2", "1.1.2+10", "1.1.2+10.a",
                       "1.1.2+A", "1.1.2+a", "1.1.2+a.1", "1.1.2+b", "1.1.3"});
    // Build metadata never outranks the pre-release or the numbers.
    expect_increasing({"1.1.2-rc.1+zzz", "1.1.2-rc.2", "1.1.2-rc.2+1", "1.1.2"});
    // A build alone makes the version greater, so == holds only when the build identifiers match
    // as well.
    EXPECT_GT(must_parse("1.1.2+1"), must_parse("1.1.2"));
}

TEST(SemverManifest, DropsLeadingVs)
{
    // Any number of lowercase leading "v"s are dropped before parsing. An uppercase "V" is not
    // dropped and is refused at position 0.
    EXPECT_EQ(parse_manifest_version("v1.2.0").value(), Version(1, 2, 0));
    EXPECT_EQ(parse_manifest_version("vv1.2.0").value(), Version(1, 2, 0));
    EXPECT_EQ(parse_manifest_version("vvvv1.2.0-beta.1").value().to_string(), "1.2.0-beta.1");
    EXPECT_EQ(parse_manifest_version("1.2.0").value(), Version(1, 2, 0));

    // Error positions count from the original text, prefix included. For "vv01.2.0" the leading
    // zero is reported at 2, and "v" alone is Empty at 1, the end of the prefix.
    constexpr InvalidCase cases[] = {
        {"v", VersionErrorCode::Empty, 1},
        {"V1.2.0", VersionErrorCode::UnexpectedCharacter, 0},
        {"v 1.2.0", VersionErrorCode::UnexpectedCharacter, 1},
        {"vv01.2.0", VersionErrorCode::LeadingZero, 2},
        {"v1.2.0v", VersionErrorCode::UnexpectedCharacter, 6},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto version = parse_manifest_version(c.text);
        ASSERT_FALSE(version.has_value());
        EXPECT_EQ(version.error().code, c.code);
        EXPECT_EQ(version.error().position, c.position);
    }
}

}  // namespace
}  // namespace vildra::semver
