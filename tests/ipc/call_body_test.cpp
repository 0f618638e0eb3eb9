// Reading a call's JSON arguments: the flat-object scanner builds what the strict reader builds and
// leaves every text it does not take to the strict reader, with its error texts.
#include "platform/ipc/call_body.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/json/parse_strict.hpp"

namespace vildra::ipc {
namespace {

TEST(JsonArguments, MatchTheStrictReaderValueForValueAndErrorForError)
{
    const std::string texts[] = {
        R"({"name":"report.pdf","data":"QUJD"})",  // the capture script's shape
        R"({})",
        R"({"a":""})",
        R"({"a":"x","a":"y"})",                    // a repeated key
        R"({"a":"\u00e9\"","b":"c"})",             // escapes
        "{\"a\":\"\xff\"}",                        // not UTF-8
        "{\"a\":\"\xc3\xa9\"}",                    // UTF-8 without escapes
        std::string("{\"a\":\"x\0y\"}", 11),       // a NUL byte
        "{\"a\":\"x\ny\"}",                        // a raw control character
        R"({"a":"b"} )",                           // white space after the value
        R"( {"a":"b"})",
        R"({"a":"b"}x)",
        R"({"a":"b",})",
        R"({"a":"b""c":"d"})",
        R"({"a" :"b"})",
        R"({"a":1})",
        R"({"a":"b)",
        R"({"a)",
        R"({")",
        R"({"a":"b","c":["d"]})",
        R"(["a"])",
        "\xEF\xBB\xBF{}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto ours = read_json_arguments(text);
        const auto strict = json::parse_strict(text, {.max_depth = kMaxBodyDepth});
        ASSERT_EQ(ours.has_value(), strict.has_value());
        if (strict)
            EXPECT_EQ(std::get<nlohmann::json>(*ours), *strict);
        else
            EXPECT_EQ(ours.error(), "the command call's body is not JSON: " + strict.error().detail);
    }
}

TEST(JsonArguments, AnEmptyBodyIsNoArguments)
{
    EXPECT_EQ(std::get<nlohmann::json>(*read_json_arguments(std::string_view())), nlohmann::json::object());
}

TEST(CallBody, BytesAreMovedAndBase64IsDecoded)
{
    std::vector<std::uint8_t> bytes{1, 2, 3};
    const auto* data = bytes.data();
    auto moved = read_call_body(BodyKind::Bytes, std::move(bytes));
    ASSERT_TRUE(moved);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*moved).data(), data);  // not copied

    const std::string text = "AQID";
    auto decoded = read_call_body(BodyKind::Base64, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*decoded), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace vildra::ipc
