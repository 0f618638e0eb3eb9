// Reading a call's JSON arguments: the flat-object scanner builds what the strict reader builds and
// leaves every text it does not take to the strict reader, with its error texts.
#include "platform/ipc/call_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/json/parse_strict.hpp"
#include "platform/ipc/command_arguments.hpp"

namespace vildra::ipc {
namespace {

// Base64 text long enough to be decoded while the body is read: `groups` groups of four symbols.
std::string long_base64(std::size_t groups = kDecodedValueMin / 4 + 1)
{
    std::string text;
    for (std::size_t i = 0; i < groups; ++i)
        text += "QUJD";
    return text;
}

// `text` with `middle` put into its middle.
std::string with_inside(std::string text, std::string_view middle) { return text.insert(text.size() / 2, middle); }

// The object the strict reader would give for `ours`: decoded values back as the text they came as.
nlohmann::json as_text(const nlohmann::json& ours)
{
    if (!ours.is_object())
        return ours;
    nlohmann::json text = ours;
    for (auto& [key, value] : text.items()) {
        if (value.is_binary()) {
            EXPECT_EQ(value.get_binary().subtype(), kDecodedBase64Subtype);
            value = *read_string_argument("c", InvokeBody(ours), key);
        }
    }
    return text;
}

// The scanner either builds the strict reader's value, or leaves the text to the strict reader with
// its error text; a text the strict reader refuses is never taken, whichever its size.
void expect_strict_readers_result(const std::string& text)
{
    const auto ours = read_json_arguments(text);
    const auto strict = json::parse_strict(text, {.max_depth = kMaxBodyDepth});
    ASSERT_EQ(ours.has_value(), strict.has_value());
    if (strict)
        EXPECT_EQ(as_text(std::get<nlohmann::json>(*ours)), *strict);
    else
        EXPECT_EQ(ours.error(), "the command call's body is not JSON: " + strict.error().detail);
}

TEST(JsonArguments, MatchTheStrictReaderValueForValueAndErrorForError)
{
    const std::string texts[] = {
        R"({"name":"report.pdf","data":"QUJD"})",  // the capture script's shape
        R"({})",
        R"({"a":""})",
        R"({"a":"x","a":"y"})",               // a repeated key
        R"({"a":"\u00e9\"","b":"c"})",        // escapes
        "{\"a\":\"\xff\"}",                   // not UTF-8
        "{\"a\":\"\xc3\xa9\"}",               // UTF-8 without escapes
        std::string("{\"a\":\"x\0y\"}", 11),  // a NUL byte
        "{\"a\":\"x\ny\"}",                   // a raw control character
        R"({"a":"b"} )",                      // white space after the value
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
        expect_strict_readers_result(text);
    }
}

// The same for a file's worth of `data`, which the decoder checks: every anomaly inside it or inside
// `name` goes to the strict reader.
TEST(JsonArguments, LargeValuesMatchTheStrictReaderToo)
{
    const std::string data = long_base64();
    const std::string anomalies[] = {
        std::string(1, '\0'),
        "\x01",
        "\x1f",
        "\n",
        "\t",
        "\x7f",  // control characters (DEL is none)
        "\\n",
        "\\u0041",
        "\\\"",
        "\\/",
        "\\",  // escapes, and a lone backslash
        "\xff",
        "\xc3",
        "\xc3\xa9",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",  // bad and good UTF-8
        "-",
        "_",
        " ",
        "=",
        "==",
        "QR==",  // text that is no base64 but a string
        "\"",
        "\",\"x\":\"",  // the string ends early
    };
    auto capture = [](std::string_view name, std::string_view value) {
        return "{\"name\":\"" + std::string(name) + "\",\"data\":\"" + std::string(value) + "\"}";
    };
    for (const std::string& anomaly : anomalies) {
        SCOPED_TRACE(testing::PrintToString(anomaly));
        expect_strict_readers_result(capture("big.bin", with_inside(data, anomaly)));
        expect_strict_readers_result(capture("big.bin", data + anomaly));
        expect_strict_readers_result(capture("big.bin", anomaly + data));
        expect_strict_readers_result(capture("b" + anomaly + "g.bin", data));
        expect_strict_readers_result(capture(with_inside(data, anomaly), "QUJD"));
    }
    // Padding and the length of the last group, valid or not.
    for (std::string_view end : {"QQ==", "QUI=", "QR==", "QUJ=", "Q===", "Q", "QU", "QUJ"}) {
        SCOPED_TRACE(end);
        expect_strict_readers_result(capture("big.bin", data + std::string(end)));
    }
    expect_strict_readers_result(capture("big.bin", data) + " ");
    expect_strict_readers_result("{\"data\":\"" + data + "\",\"data\":\"QUJD\"}");
}

TEST(JsonArguments, LargeBase64IsHeldDecodedAndOtherLargeTextAsText)
{
    const std::string data = long_base64();
    auto read = read_json_arguments(R"({"name":"big.bin","data":")" + data + "\"}");
    ASSERT_TRUE(read);
    const auto& object = std::get<nlohmann::json>(*read);
    EXPECT_EQ(object.at("name"), "big.bin");
    ASSERT_TRUE(object.at("data").is_binary());
    const auto& bytes = object.at("data").get_binary();
    EXPECT_EQ(bytes.subtype(), kDecodedBase64Subtype);
    ASSERT_EQ(bytes.size(), data.size() / 4 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], "ABC"[i % 3]) << i;

    // Below the size, and text that is no base64, stay strings.
    for (const std::string& text : {std::string("QUJD"), long_base64(kDecodedValueMin / 4 - 1), data + "-"}) {
        auto kept = read_json_arguments(R"({"data":")" + text + "\"}");
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::get<nlohmann::json>(*kept).at("data"), text);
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
