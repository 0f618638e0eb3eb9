// Reading string arguments from a command's body: the values taken and every failure text.
#include "platform/ipc/command_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vildra::ipc {
namespace {

// The command name that every message built by prefix() names.
constexpr std::string_view kCommand = "save_download";

// The parsed JSON becomes the JSON alternative of InvokeBody, so tests exercise the same variant
// the readers receive.
InvokeBody json_body(std::string_view text) { return nlohmann::json::parse(text); }

// Every argument error opens with this text naming the key and this command; tests using another
// command spell the text out in full.
std::string prefix(std::string_view key)
{
    return "invalid args `" + std::string(key) + "` for command `save_download`: ";
}

TEST(ReadStringArgument, TakesTheStringUnderTheKey)
{
    // An empty string is a present value, not a missing one, and the unrelated "other" key does
    // not disturb reading.
    const InvokeBody body = json_body(R"({"name": "report.pdf", "data": "", "other": 5})");
    auto name = read_string_argument(kCommand, body, "name");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, "report.pdf");
    auto data = read_string_argument(kCommand, body, "data");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data, "");
}

TEST(ReadStringArgument, KeepsTheStringsBytesAsTheyCame)
{
    // The JSON escapes decode to a NUL byte and the two UTF-8 bytes of é, and "\\" becomes one
    // backslash, so "a", NUL, "b", space, two bytes, "/" and "\" make the 8 bytes expected;
    // nothing stops at NUL or is normalised.
    const InvokeBody body = json_body(R"({"name": "a\u0000b \u00e9/\\"})");
    auto name = read_string_argument(kCommand, body, "name");
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, std::string("a\0b \xc3\xa9/\\", 8));
}

TEST(ReadStringArgument, MissingKeyNamesCommandAndKey)
{
    // "nam" is close to "name" but is not matched; keys are compared exactly.
    const InvokeBody body = json_body(R"({"nam": "x"})");
    auto name = read_string_argument(kCommand, body, "name");
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message, prefix("name") + "command save_download missing required key name");
    // The second call shows the message takes its command name from the argument rather than from
    // a fixed text.
    auto other = read_string_argument("plugin:x|y", body, "data");
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().message,
              "invalid args `data` for command `plugin:x|y`: command plugin:x|y missing required key data");
}

// A JSON body that is not an object has no keys at all.
TEST(ReadStringArgument, BodyThatIsNoObjectHasEveryKeyMissing)
{
    // Arrays, strings, null, numbers and booleans all fail the required read as a missing key,
    // while the optional read gives no value instead of an error.
    for (std::string_view text : {R"(["name", "x"])", R"("name")", "null", "7", "true", "[]"}) {
        SCOPED_TRACE(text);
        const InvokeBody body = json_body(text);
        auto name = read_string_argument(kCommand, body, "name");
        ASSERT_FALSE(name.has_value());
        EXPECT_EQ(name.error().message, prefix("name") + "command save_download missing required key name");
        auto optional = read_optional_string_argument(kCommand, body, "name");
        ASSERT_TRUE(optional.has_value());
        EXPECT_FALSE(optional->has_value());
    }
}

// One value placed under "name" and the description the wrong-type message is expected to give for
// it.
struct WrongTypeCase {
    std::string_view json;  // the value under "name"
    std::string_view description;
};

// Integers and floats are told apart by the JSON text, so "2.0" is a float; floats are shown in
// plain decimal with at least one fractional digit ("1e3" as 1000.0, "1e-7" in full); arrays and
// objects are named without their contents; the largest unsigned and smallest signed 64-bit values
// are both integers.
constexpr WrongTypeCase kWrongTypes[] = {
    {"null", "null"},
    {"true", "boolean `true`"},
    {"false", "boolean `false`"},
    {"5", "integer `5`"},
    {"-3", "integer `-3`"},
    {"0", "integer `0`"},
    {"18446744073709551615", "integer `18446744073709551615`"},
    {"-9223372036854775808", "integer `-9223372036854775808`"},
    {"1.5", "floating point `1.5`"},
    {"2.0", "floating point `2.0`"},
    {"-0.25", "floating point `-0.25`"},
    {"1e3", "floating point `1000.0`"},
    {"1e-7", "floating point `0.0000001`"},
    {"0.1", "floating point `0.1`"},
    {"[]", "sequence"},
    {"[\"a\"]", "sequence"},
    {"{}", "map"},
    {"{\"a\": 1}", "map"},
};

TEST(ReadStringArgument, WrongTypeDescribesTheValueMet)
{
    for (const auto& c : kWrongTypes) {
        SCOPED_TRACE(c.json);
        // Each case is wrapped as the single member "name" of a JSON object.
        const InvokeBody body = json_body("{\"name\": " + std::string(c.json) + "}");
        auto name = read_string_argument(kCommand, body, "name");
        ASSERT_FALSE(name.has_value());
        EXPECT_EQ(name.error().message,
                  prefix("name") + "invalid type: " + std::string(c.description) + ", expected a string");
    }
}

TEST(ReadStringArgument, BytesBodyIsRefusedForEveryKey)
{
    // A bytes payload has no keys, so even an empty byte vector is refused, and the optional read
    // refuses it too rather than reporting nothing.
    for (const InvokeBody& body :
         {InvokeBody(std::vector<std::uint8_t>{1, 2, 3}), InvokeBody(std::vector<std::uint8_t>{})}) {
        auto data = read_string_argument(kCommand, body, "data");
        ASSERT_FALSE(data.has_value());
        EXPECT_EQ(data.error().message,
                  prefix("data") +
                      "command save_download expected a value for key data but the IPC call used a bytes payload");
        auto optional = read_optional_string_argument(kCommand, body, "data");
        ASSERT_FALSE(optional.has_value());
        EXPECT_EQ(optional.error().message, data.error().message);
    }
}

TEST(ReadOptionalStringArgument, MissingAndNullGiveNothing)
{
    // null and an absent key both read as nothing, while "" is a present empty string.
    const InvokeBody body = json_body(R"({"empty": null, "set": "value", "blank": ""})");
    for (std::string_view key : {"empty", "absent"}) {
        SCOPED_TRACE(key);
        auto value = read_optional_string_argument(kCommand, body, key);
        ASSERT_TRUE(value.has_value());
        EXPECT_FALSE(value->has_value());
    }
    auto set = read_optional_string_argument(kCommand, body, "set");
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->value_or("<none>"), "value");
    auto blank = read_optional_string_argument(kCommand, body, "blank");
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->value_or("<none>"), "");
}

TEST(ReadOptionalStringArgument, OtherTypesAreStillRefused)
{
    // Making an argument optional only allows null or absence; any other non-string type, "2.0"
    // among them, still gives the wrong-type error.
    const InvokeBody body = json_body(R"({"flag": true, "list": [1], "n": 2.0})");
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"flag", "boolean `true`"}, {"list", "sequence"}, {"n", "floating point `2.0`"}};
    for (const auto& [key, description] : cases) {
        SCOPED_TRACE(key);
        auto value = read_optional_string_argument(kCommand, body, key);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().message,
                  prefix(key) + "invalid type: " + std::string(description) + ", expected a string");
    }
}

// A value the body's reader decoded ("QUJD" is "ABC") reads as the text it came as, and as its bytes.
TEST(ReadBase64Argument, DecodedValuesReadAsTheirTextAndAsTheirBytes)
{
    // "n" is kept for the wrong-type check after the loop; "data" is overwritten with each decoded
    // value.
    nlohmann::json object = nlohmann::json::parse(R"({"text": "QUJD", "n": 1})");
    const std::pair<std::vector<std::uint8_t>, std::string_view> decoded[] = {
        {{'A', 'B', 'C'}, "QUJD"}, {{'A', 'B'}, "QUI="}, {{'A'}, "QQ=="}, {{}, ""}, {{0xFB, 0xFF, 0xBF}, "+/+/"}};
    for (const auto& [bytes, text] : decoded) {
        SCOPED_TRACE(text);
        // The subtype marks a binary value as one the body's reader decoded from base64, which is
        // what lets the string readers give it back as text.
        object["data"] = nlohmann::json::binary(bytes, kDecodedBase64Subtype);
        const InvokeBody body = object;
        EXPECT_EQ(read_string_argument(kCommand, body, "data").value_or("<error>"), text);
        EXPECT_EQ(read_optional_string_argument(kCommand, body, "data").value_or("<error>"), text);
        auto view = read_base64_argument(kCommand, body, "data");
        ASSERT_TRUE(view.has_value());
        const auto* held = std::get_if<std::span<const std::byte>>(&*view);
        ASSERT_NE(held, nullptr);
        // The pointer is taken from body's own copy of the JSON, since the span must point into
        // the value it was read from.
        const auto& stored = std::get<nlohmann::json>(body).at("data").get_binary();
        EXPECT_EQ(static_cast<const void*>(held->data()), static_cast<const void*>(stored.data()));  // not copied
        EXPECT_EQ(held->size(), bytes.size());
    }

    const InvokeBody body = object;
    auto text = read_base64_argument(kCommand, body, "text");
    ASSERT_TRUE(text.has_value());
    // A plain string under the key comes back as the text itself, for the caller to decode.
    EXPECT_EQ(std::get<std::string_view>(*text), "QUJD");
    EXPECT_EQ(read_base64_argument(kCommand, body, "absent").error().message,
              prefix("absent") + "command save_download missing required key absent");
    EXPECT_EQ(read_base64_argument(kCommand, body, "n").error().message,
              prefix("n") + "invalid type: integer `1`, expected a string");
    const InvokeBody bytes = std::vector<std::uint8_t>{1};
    // A bytes body fails the base64 read with the same message as the string read, so callers
    // cannot tell the readers apart by their errors.
    EXPECT_EQ(read_base64_argument(kCommand, bytes, "data").error().message,
              read_string_argument(kCommand, bytes, "data").error().message);
}

}  // namespace
}  // namespace vildra::ipc
