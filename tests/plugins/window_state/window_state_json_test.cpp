// The window-state file's text: each rule of the strict reader, and the writer's exact bytes.
#include "platform/plugins/window_state/window_state_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vildra::window_state {
namespace {

// The ten known keys in object form. Negative `x` and `prev_y` exercise signed parsing. Each flag
// is the opposite of `kDefaultRecord`'s (false, true, true, false), so a reader that fell back to
// defaults would not match `kMain`.
constexpr std::string_view kMainRecordFields =
    R"("width": 1280, "height": 840, "x": -20, "y": 30, "prev_x": 5, "prev_y": -6,)"
    R"( "maximized": true, "visible": false, "decorated": false, "fullscreen": true)";

const SavedWindowRecord kMain{1280, 840, -20, 30, 5, -6, true, false, false, true};

// Wraps bare fields in the "main" record and the file's object. The file is level 1 and the record
// is level 2, so `main_file("")` gives `{"main": {}}`.
std::string main_file(std::string_view fields) { return R"({"main": {)" + std::string(fields) + "}}"; }

// Builds `depth` empty arrays nested in one another. For example, 3 gives "[[[]]]".
std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(WindowStateReader, ReadsARecordWithAllTenKeys)
{
    const auto records = parse_window_state(main_file(kMainRecordFields));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at("main"), kMain);
}

TEST(WindowStateReader, ReadsSeveralLabelsAndSurroundingWhiteSpace)
{
    // Puts all four JSON white-space characters before and after the object. It also mixes the
    // object form ("main") with the array form ("other") in one file.
    const auto text = " \t\r\n{\"main\": {" + std::string(kMainRecordFields) +
                      "}, \"other\": [1, 2, 3, 4, 5, 6, false, true, true, false]}\n\t \r";
    const auto records = parse_window_state(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.at("main"), kMain);
    EXPECT_EQ(records.at("other"), (SavedWindowRecord{1, 2, 3, 4, 5, 6, false, true, true, false}));
}

TEST(WindowStateReader, ReadsTheArrayFormInFieldOrder)
{
    const auto records = parse_window_state(R"({"main": [1280, 840, -20, 30, 5, -6, true, false, false, true]})");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at("main"), kMain);
}

TEST(WindowStateReader, IgnoresUnknownKeysWhateverTheyHold)
{
    // Unknown keys are skipped whatever their type: a fraction, nested containers holding null and
    // a string, and a string. Known fields reject those same kinds.
    const auto records = parse_window_state(
        main_file(std::string(kMainRecordFields) + R"(, "zoom": 1.5, "extra": {"a": [null, "x"]}, "note": "hi")"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at("main"), kMain);
}

TEST(WindowStateReader, AcceptsTheRangeLimits)
{
    // Takes the extremes of each range: width 4294967295 is 2^32 − 1 and height 0 is the unsigned
    // floor. -2147483648 and 2147483647 are the signed 32-bit bounds for x, y, prev_x and prev_y.
    const auto records = parse_window_state(
        R"({"main": [4294967295, 0, -2147483648, 2147483647, -2147483648, 2147483647, false, true, true, false]})");
    ASSERT_EQ(records.size(), 1u);
    // `-2147483647 - 1` forms the lowest int in int arithmetic, because the literal 2147483648
    // alone does not fit in a 32-bit int.
    EXPECT_EQ(records.at("main"), (SavedWindowRecord{4294967295u, 0, -2147483647 - 1, 2147483647, -2147483647 - 1,
                                                     2147483647, false, true, true, false}));
}

TEST(WindowStateReader, AnEmptyObjectIsAnEmptyMap)
{
    // An empty object also yields an empty map, so the reader's result alone cannot tell a faulty
    // file from one with no records.
    EXPECT_TRUE(parse_window_state("{}").empty());
    EXPECT_TRUE(parse_window_state("  {  }  ").empty());
}

TEST(WindowStateReader, AcceptsNestingOf128InAnUnknownKey)
{
    // The file's object is level 1 and the record level 2, so the value may nest 126 more.
    const auto records =
        parse_window_state(main_file(std::string(kMainRecordFields) + ", \"deep\": " + nested_arrays(126)));
    // 128 levels is the limit: the "depth 129" case below adds one array and is rejected.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.at("main"), kMain);
}

// `name` labels a failing case through SCOPED_TRACE, and `text` is the whole file fed to the
// reader.
struct UnusableCase {
    std::string_view name;
    std::string text;
};

TEST(WindowStateReader, AnyFaultGivesAnEmptyMap)
{
    const std::string fields(kMainRecordFields);
    // "missing width" drops the leading `"width": 1280, ` by its length. "missing fullscreen" cuts
    // at the last `, "fullscreen"`. Duplicate keys are faults even when the key is unknown.
    // Numbers must be plain integers: 1.0 and 1e2 fail although their values are whole. Flags must
    // be JSON booleans, not 0, strings or null. A byte-order mark before the object is also a
    // fault.
    const UnusableCase cases[] = {
        {"empty text", ""},
        {"only white space", " \n "},
        {"not JSON", "main=1280x840"},
        {"text after the closing brace", main_file(fields) + "x"},
        {"a second value after the first", main_file(fields) + " {}"},
        {"a line break and text after", main_file(fields) + "\n//"},
        {"top level is an array", "[" + main_file(fields) + "]"},
        {"top level is a string", R"("main")"},
        {"top level is null", "null"},
        {"record is a number", R"({"main": 5})"},
        {"record is null", R"({"main": null})"},
        {"missing width", main_file(fields.substr(std::string_view(R"("width": 1280, )").size()))},
        {"missing fullscreen", main_file(fields.substr(0, fields.rfind(", \"fullscreen\"")))},
        {"a key given twice in a record", main_file(fields + R"(, "x": 7)")},
        {"an unknown key given twice", main_file(fields + R"(, "zoom": 1, "zoom": 2)")},
        {"a label given twice", "{\"main\": {" + fields + "}, \"main\": {" + fields + "}}"},
        {"a valid record beside a bad one", "{\"main\": {" + fields + "}, \"other\": {}}"},
        {"depth 129", main_file(fields + ", \"deep\": " + nested_arrays(127))},
        {"array of nine", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true]})"},
        {"array of eleven", R"({"main": [1, 2, 3, 4, 5, 6, false, true, true, false, 0]})"},
        {"array with a wrong type", R"({"main": [1, 2, 3, 4, 5, 6, 0, true, true, false]})"},
        {"width negative", R"({"main": [-1, 2, 3, 4, 5, 6, false, true, true, false]})"},
        {"width 2^32", R"({"main": [4294967296, 2, 3, 4, 5, 6, false, true, true, false]})"},
        {"height 2^32", R"({"main": [1, 4294967296, 3, 4, 5, 6, false, true, true, false]})"},
        {"x 2^31", R"({"main": [1, 2, 2147483648, 4, 5, 6, false, true, true, false]})"},
        {"y below -2^31", R"({"main": [1, 2, 3, -2147483649, 5, 6, false, true, true, false]})"},
        {"prev_x 2^31", R"({"main": [1, 2, 3, 4, 2147483648, 6, false, true, true, false]})"},
        {"prev_y below -2^31", R"({"main": [1, 2, 3, 4, 5, -2147483649, false, true, true, false]})"},
        {"width with a fraction", R"({"main": [1.5, 2, 3, 4, 5, 6, false, true, true, false]})"},
        {"width written as 1.0", R"({"main": [1.0, 2, 3, 4, 5, 6, false, true, true, false]})"},
        {"x with an exponent", R"({"main": [1, 2, 1e2, 4, 5, 6, false, true, true, false]})"},
        {"width as a string", R"({"main": ["1", 2, 3, 4, 5, 6, false, true, true, false]})"},
        {"maximized as 0", main_file(R"("width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,)"
                                     R"( "maximized": 0, "visible": true, "decorated": true, "fullscreen": false)")},
        {"visible as a string", R"({"main": [1, 2, 3, 4, 5, 6, false, "true", true, false]})"},
        {"decorated null", R"({"main": [1, 2, 3, 4, 5, 6, false, true, null, false]})"},
        {"a byte-order mark", "\xEF\xBB\xBF" + main_file(fields)},
        {"a trailing comma", "{\"main\": {" + fields + ",}}"},
        {"unclosed", "{\"main\": {" + fields + "}"},
    };
    // Each case runs separately, so one reader that accepts several bad texts reports every one of
    // them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parse_window_state(c.text).empty());
    }
}

// The empty map is written as bare braces with no line break inside, unlike the pretty form.
TEST(WindowStateWriter, WritesAnEmptyMapAsBraces) { EXPECT_EQ(serialize_window_state({}), "{}"); }

TEST(WindowStateWriter, WritesTheExactPrettyForm)
{
    const WindowStateMap records{{"main", SavedWindowRecord{2560, 1680, -10, 20, 0, 7, false, true, true, false}}};
    // Two spaces of indent per level, one key per line in the fixed field order, and no line break
    // after the final brace.
    EXPECT_EQ(serialize_window_state(records), "{\n"
                                               "  \"main\": {\n"
                                               "    \"width\": 2560,\n"
                                               "    \"height\": 1680,\n"
                                               "    \"x\": -10,\n"
                                               "    \"y\": 20,\n"
                                               "    \"prev_x\": 0,\n"
                                               "    \"prev_y\": 7,\n"
                                               "    \"maximized\": false,\n"
                                               "    \"visible\": true,\n"
                                               "    \"decorated\": true,\n"
                                               "    \"fullscreen\": false\n"
                                               "  }\n"
                                               "}");
}

TEST(WindowStateWriter, WritesEveryLabelWithCommasBetweenAndEscapedNames)
{
    // The label `a"b` tests escaping, and `kDefaultRecord` shows the default values: zeros, with
    // visible and decorated true.
    const WindowStateMap records{
        {"a\"b", SavedWindowRecord{4294967295u, 0, -2147483647 - 1, 2147483647, 1, 2, true, false, false, true}},
        {"main", kDefaultRecord},
    };
    // The escaped quote is written as backslash-quote. A comma follows a record's closing brace
    // only when another record comes after it.
    EXPECT_EQ(serialize_window_state(records), "{\n"
                                               "  \"a\\\"b\": {\n"
                                               "    \"width\": 4294967295,\n"
                                               "    \"height\": 0,\n"
                                               "    \"x\": -2147483648,\n"
                                               "    \"y\": 2147483647,\n"
                                               "    \"prev_x\": 1,\n"
                                               "    \"prev_y\": 2,\n"
                                               "    \"maximized\": true,\n"
                                               "    \"visible\": false,\n"
                                               "    \"decorated\": false,\n"
                                               "    \"fullscreen\": true\n"
                                               "  },\n"
                                               "  \"main\": {\n"
                                               "    \"width\": 0,\n"
                                               "    \"height\": 0,\n"
                                               "    \"x\": 0,\n"
                                               "    \"y\": 0,\n"
                                               "    \"prev_x\": 0,\n"
                                               "    \"prev_y\": 0,\n"
                                               "    \"maximized\": false,\n"
                                               "    \"visible\": true,\n"
                                               "    \"decorated\": true,\n"
                                               "    \"fullscreen\": false\n"
                                               "  }\n"
                                               "}");
}

TEST(WindowStateWriter, WritesALabelThatIsNotUtf8WithAReplacementCharacter)
{
    // The literal is split after `\xFF` because `\xFFb` would be read as one hex escape.
    const std::string text = serialize_window_state({{"a\xFF"
                                                      "b",
                                                      kDefaultRecord}});
    // The invalid byte 0xFF is written as the UTF-8 bytes of U+FFFD, and the other bytes are kept.
    EXPECT_TRUE(text.starts_with("{\n  \"a\xEF\xBF\xBD"
                                 "b\": {\n    \"width\": 0,\n"))
        << text;
    // The replaced label reads back as a key, so the writer's repair yields a file the strict
    // reader accepts.
    EXPECT_EQ(parse_window_state(text).count("a\xEF\xBF\xBD"
                                             "b"),
              1u);
}

TEST(WindowStateWriter, WhatIsWrittenReadsBackTheSame)
{
    const WindowStateMap records{
        {"main", kMain},
        {"second", SavedWindowRecord{4294967295u, 1, -2147483647 - 1, 2147483647, -1, 0, false, true, true, false}},
        {"\xC3\xA9t\xC3\xA9", kDefaultRecord},
    };
    // Extremes, a negative prev_x and a valid multi-byte UTF-8 label all survive the trip
    // unchanged. Only invalid bytes are altered, as the test above shows.
    EXPECT_EQ(parse_window_state(serialize_window_state(records)), records);
}

}  // namespace
}  // namespace vildra::window_state
