// The strict JSON reader: accepted texts and their values, and each refusal with its code and offset.
#include "platform/base/json/parse_strict.hpp"
#include "platform/base/json/json_pointer.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using vildra::json::JsonReadErrorCode;
using vildra::json::member_pointer;
using vildra::json::parse_strict;
using vildra::json::StrictJsonOptions;

// nested_arrays(3) is "[[[]]]": depth opening brackets followed by as many closing ones.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// depth objects, each holding the next under "k"; the innermost is empty.
std::string nested_objects(std::size_t depth)
{
    // depth must be at least 1, since depth - 1 is unsigned. Each wrapper {"k": is five bytes, so
    // in nested_objects(129) the innermost brace starts at byte 5 * 128 = 640.
    std::string text;
    for (std::size_t i = 1; i < depth; ++i)
        text += "{\"k\":";
    text += "{}";
    text += std::string(depth - 1, '}');
    return text;
}

// Only space, tab, CR and LF may surround the value. An escaped surrogate pair decodes to one code
// point, and the same key in sibling objects does not count as a repeat.
TEST(ParseStrict, AcceptsWholeValuesSurroundedOnlyByJsonWhiteSpace)
{
    struct Case {
        std::string text;
        json expected;
    };
    const Case cases[] = {
        {"{}", json::object()},
        {"[]", json::array()},
        {" \t\r\n{\"a\": [1, true, null, \"x\"]} \t\r\n", json{{"a", {1, true, nullptr, "x"}}}},
        {"\"just a string\"", "just a string"},
        {"42", 42},
        {" -7 ", -7},
        {"null", nullptr},
        {"{\"\\u00e9t\\u00e9\": \"\\ud83d\\ude00\"}", json{{"\u00e9t\u00e9", "\U0001F600"}}},
        {"{\"a\":{\"a\":1},\"b\":{\"a\":2}}", json{{"a", {{"a", 1}}}, {"b", {{"a", 2}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = parse_strict(c.text);
        ASSERT_TRUE(value.has_value()) << value.error().detail;
        EXPECT_EQ(*value, c.expected);
    }
}

// Non-negative integers come out unsigned and negative ones signed, even at the 64-bit limits. Any
// fraction or exponent gives a float, including 1e2 with its integral value and -0.0.
// 18446744073709551616 is one past the unsigned 64-bit maximum and is read as a float, not
// refused.
TEST(ParseStrict, KeepsTheKindOfEachNumber)
{
    auto value = parse_strict(R"([0, 4294967295, 18446744073709551615, -1, -9223372036854775808, 1.5, 1e2, -0.0,
                                  18446744073709551616])");
    ASSERT_TRUE(value.has_value()) << value.error().detail;
    const json& v = *value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_EQ(v[1].get<std::uint64_t>(), 4294967295u);
    EXPECT_TRUE(v[2].is_number_unsigned());
    EXPECT_EQ(v[2].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_TRUE(v[3].is_number_integer() && !v[3].is_number_unsigned());
    EXPECT_EQ(v[4].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(v[5].is_number_float());
    EXPECT_TRUE(v[6].is_number_float());
    EXPECT_EQ(v[6].get<double>(), 100.0);
    EXPECT_TRUE(v[7].is_number_float());
    EXPECT_TRUE(v[8].is_number_float());  // beyond 64 bits
}

TEST(ParseStrict, RefusesEachBrokenRuleWithItsCodeAndOffset)
{
    struct Case {
        std::string text;
        JsonReadErrorCode code;
        std::size_t offset;
    };
    const Case cases[] = {
        // text after the value (the offset is the first byte that is not white space)
        {"{} {}", JsonReadErrorCode::TrailingText, 3},
        {"[1]]", JsonReadErrorCode::TrailingText, 3},
        {"{\"a\":1}x", JsonReadErrorCode::TrailingText, 7},
        {"[1] true", JsonReadErrorCode::TrailingText, 4},
        {"12x", JsonReadErrorCode::TrailingText, 2},
        {"12 3", JsonReadErrorCode::TrailingText, 3},
        {"01", JsonReadErrorCode::TrailingText, 1},
        {"\"s\"\"t\"", JsonReadErrorCode::TrailingText, 3},
        {std::string("[1]\0", 4), JsonReadErrorCode::TrailingText, 3},
        {std::string("[1] \0 x", 7), JsonReadErrorCode::TrailingText, 4},
        {"{}\f", JsonReadErrorCode::TrailingText, 2},        // form feed is no JSON white space
        {"{}\xC2\xA0", JsonReadErrorCode::TrailingText, 2},  // nor is a no-break space
        {"[] // comment", JsonReadErrorCode::TrailingText, 3},
        // repeated keys (the offset is the repeated key's closing quote)
        {"{\"a\":1,\"a\":2}", JsonReadErrorCode::DuplicateKey, 9},
        {"{\"a\":1,\"\\u0061\":2}", JsonReadErrorCode::DuplicateKey, 14},
        {"[{\"x\":{\"y\":1,\"z\":2,\"y\":3}}]", JsonReadErrorCode::DuplicateKey, 21},
        {"{\"a\":{},\"b\":[],\"a\":null}", JsonReadErrorCode::DuplicateKey, 17},
        // syntax
        {"", JsonReadErrorCode::Syntax, 0},
        {" \n ", JsonReadErrorCode::Syntax, 3},
        {"[1,]", JsonReadErrorCode::Syntax, 3},
        {"{\"a\" 1}", JsonReadErrorCode::Syntax, 5},
        {"{\"a\":1,}", JsonReadErrorCode::Syntax, 7},
        {"[1", JsonReadErrorCode::Syntax, 2},
        {"tru", JsonReadErrorCode::Syntax, 3},
        {"'a'", JsonReadErrorCode::Syntax, 0},
        {"{a:1}", JsonReadErrorCode::Syntax, 1},
        {"/* c */ {}", JsonReadErrorCode::Syntax, 0},
        {"\f{}", JsonReadErrorCode::Syntax, 0},
        {"\xEF\xBB\xBF{}", JsonReadErrorCode::Syntax, 0},  // a byte-order mark
        {"[\"a\x01\"]", JsonReadErrorCode::Syntax, 3},     // unescaped control character
        {"[\"\xC3\"]", JsonReadErrorCode::Syntax, 3},      // ill-formed UTF-8
        {"[\"\\x\"]", JsonReadErrorCode::Syntax, 3},
        {std::string("[1,\0 2]", 7), JsonReadErrorCode::Syntax, 3},
        {std::string("\0", 1), JsonReadErrorCode::Syntax, 0},
        {"-", JsonReadErrorCode::Syntax, 1},
        {"1.", JsonReadErrorCode::Syntax, 2},
        {"+1", JsonReadErrorCode::Syntax, 0},
        {"NaN", JsonReadErrorCode::Syntax, 0},
        // numbers beyond a double (the offset is the number's first byte)
        {"1e400", JsonReadErrorCode::NumberOutOfRange, 0},
        {"[0, -1e999]", JsonReadErrorCode::NumberOutOfRange, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto value = parse_strict(c.text);
        // dump() is only evaluated when the assertion fails, that is, when a value was produced
        // for a text that should be refused.
        ASSERT_FALSE(value.has_value()) << value->dump();
        EXPECT_EQ(value.error().code, c.code) << value.error().detail;
        EXPECT_EQ(value.error().offset, c.offset) << value.error().detail;
        // Every detail must contain "at byte N" with the same offset as the offset field.
        EXPECT_NE(value.error().detail.find("at byte " + std::to_string(c.offset)), std::string::npos)
            << value.error().detail;
    }
}

// Details have the form <fault> at byte <offset>, with a suffix after a colon for syntax errors
// and out-of-range numbers. Under the default limit of 128, the 129th nested "[" sits at byte 128.
TEST(ParseStrict, DetailsSayWhatWentWrong)
{
    EXPECT_EQ(parse_strict("{\"w\":1,\"w\":2}").error().detail, "duplicate key \"w\" at byte 9");
    EXPECT_EQ(parse_strict("[] x").error().detail, "text after the JSON value at byte 3");
    EXPECT_EQ(parse_strict(nested_arrays(129)).error().detail, "nesting deeper than 128 levels at byte 128");
    EXPECT_EQ(parse_strict("[1,]").error().detail,
              "syntax error at byte 3: unexpected ']'; expected '[', '{', or a literal");
    EXPECT_EQ(parse_strict("1e400").error().detail, "number out of range at byte 0: 1e400");
}

// The offset is that of the opening bracket or brace that would exceed max_depth. For example, in
// [{"a":[{}]}] the fourth container, "{" at byte 7, is refused under a limit of 3. Depth counts
// nesting only, so siblings never add up, and a limit of 0 admits scalars alone.
TEST(ParseStrict, DepthLimitCountsNestedArraysAndObjects)
{
    struct Case {
        std::string text;
        std::size_t max_depth;
        bool accepted;
        std::size_t offset;  // of the refused opening bracket or brace
    };
    const Case cases[] = {
        {nested_arrays(128), 128, true, 0},  {nested_arrays(129), 128, false, 128},
        {nested_objects(128), 128, true, 0}, {nested_objects(129), 128, false, 5 * 128},
        {"[{\"a\":[{}]}]", 4, true, 0},      {"[{\"a\":[{}]}]", 3, false, 7},
        {"[[1],[2],[3]]", 2, true, 0},  // siblings do not add up
        {"\"scalar\"", 0, true, 0},          {"[]", 0, false, 0},
        {"{\"a\":[]}", 1, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text);
        // This is a designated initializer, so every option not named keeps its default.
        auto value = parse_strict(c.text, StrictJsonOptions{.max_depth = c.max_depth});
        if (c.accepted) {
            EXPECT_TRUE(value.has_value()) << value.error().detail;
            continue;
        }
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().code, JsonReadErrorCode::TooDeep);
        EXPECT_EQ(value.error().offset, c.offset);
    }
}

TEST(ParseStrict, DeeplyNestedRefusalDoesNotExhaustTheStack)
{
    // A million brackets: refused at the limit, long before the end of the text.
    const std::string text(1'000'000, '[');
    // The refusal is TooDeep at byte 128, not a syntax error for the missing closing brackets,
    // because the limit is reached long before the end of the text.
    auto value = parse_strict(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().code, JsonReadErrorCode::TooDeep);
    EXPECT_EQ(value.error().offset, 128u);
}

// When a repeated_keys set is supplied, a repeated key is not refused. Its location is recorded as
// a JSON Pointer, with array indices as segments and "~" and "/" written as "~0" and "~1", and the
// later value replaces the earlier one.
TEST(ParseStrict, CollectedRepeatedKeysAreNamedByPointerAndTheLastValueCounts)
{
    const struct {
        std::string_view text;
        std::set<std::string> repeated;
        json value;
    } cases[] = {
        {R"({"a":1,"a":2})", {"/a"}, json{{"a", 2}}},
        {R"({"a":{"x":1},"a":[true]})", {"/a"}, json{{"a", json::array({true})}}},
        {R"({"p":{"a/b":{"u":1,"u":2}}})", {"/p/a~1b/u"}, json{{"p", {{"a/b", {{"u", 2}}}}}}},
        {R"({"l":[{"k":1},{"k":1,"k":3}],"~":0,"~":1})",
         {"/l/1/k", "/~0"},
         json{{"l", json::array({json{{"k", 1}}, json{{"k", 3}}})}, {"~", 1}}},
        {R"([[{"x":0,"x":0}]])", {"/0/0/x"}, json::array({json::array({json{{"x", 0}}})})},
        {R"({"a":1,"b":{"a":2}})", {}, json{{"a", 1}, {"b", {{"a", 2}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::set<std::string> repeated;
        // The caller owns the set, and parse_strict adds to it through the pointer while reading.
        auto value = parse_strict(c.text, StrictJsonOptions{.repeated_keys = &repeated});
        ASSERT_TRUE(value) << value.error().detail;
        EXPECT_EQ(repeated, c.repeated);
        EXPECT_EQ(*value, c.value);
        // Without the collection the same texts are refused as before.
        if (!c.repeated.empty()) {
            EXPECT_EQ(parse_strict(c.text).error().code, JsonReadErrorCode::DuplicateKey);
        }
    }
    // "~" is escaped before "/", so "a~/b" becomes "a~0~1b"; the other order would give "a~0~01b".
    // The empty parent yields the leading "/".
    EXPECT_EQ(member_pointer("", "a~/b"), "/a~0~1b");
}

// A realistic state file: positive sizes come out unsigned, the negative x comes out signed, and
// all ten members are kept.
TEST(ParseStrict, ReadsAWindowStateFile)
{
    const std::string text = R"({
  "main": {
    "width": 2560,
    "height": 1680,
    "x": -10,
    "y": 25,
    "prev_x": 0,
    "prev_y": 0,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";
    auto value = parse_strict(text);
    ASSERT_TRUE(value.has_value()) << value.error().detail;
    const json& main = (*value)["main"];
    EXPECT_EQ(main.size(), 10u);
    EXPECT_TRUE(main["width"].is_number_unsigned());
    EXPECT_EQ(main["width"].get<std::uint32_t>(), 2560u);
    EXPECT_TRUE(main["x"].is_number_integer());
    EXPECT_EQ(main["x"].get<std::int32_t>(), -10);
    EXPECT_EQ(main["visible"], true);
}

}  // namespace
