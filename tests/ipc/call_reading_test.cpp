// Reading calls off the POST carrier and the relay: key decoding, Origin, invoke key, bodies.
#include "platform/ipc/call_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vildra::ipc {
namespace {

constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PostRequest post(std::string_view path, std::string_view body = "{}")
{
    return PostRequest{.method = "POST", .path = path, .origin = "https://vildra.test", .invoke_key = kKey,
                       .content_type = "application/json", .body = bytes_of(body)};
}

TEST(CommandKey, IsThePathPercentDecodedWithBadUtf8Replaced)
{
    const struct {
        std::string_view path;
        std::string key;
    } cases[] = {
        {"/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
        {"/plugin:app|name", "plugin:app|name"},
        {"/save_download", "save_download"},
        {"/a%2Fb", "a/b"},                        // an encoded "/" is part of the key
        {"/%E2%9C%93", "\u2713"},
        {"/x%FFy", "x\uFFFDy"},                   // not UTF-8
        {"/%E2%9C", "\uFFFD"},                    // a cut sequence
        {"/ save_download ", " save_download "},  // nothing trimmed
        {"/%zz", "%zz"},                          // not an escape: kept as written
        {"/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_command_key(c.path), c.key) << c.path;
}

TEST(PostCall, ReadsKeyOriginAndJsonArguments)
{
    auto reading = read_post_call(post("/plugin%3Aapp%7Cname", R"({"a":[1,2]})"), kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    const auto& call = std::get<IpcCall>(reading);
    EXPECT_EQ(call.key, "plugin:app|name");
    EXPECT_EQ(call.page.href(), "https://vildra.test/");
    EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json::parse(R"({"a":[1,2]})"));
    EXPECT_FALSE(call.relay_id);
}

TEST(PostCall, BytesContentTypeGivesRawBytes)
{
    auto request = post("/save_download", std::string_view("\x00\x01\xff", 3));
    request.content_type = "Application/Octet-Stream; x=1";
    auto reading = read_post_call(request, kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(std::get<IpcCall>(reading).body),
              (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
}

TEST(PostCall, EmptyBodyIsAnEmptyObjectAndBadJsonIsRefused)
{
    auto empty = read_post_call(post("/x", ""), kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(empty));
    EXPECT_EQ(std::get<nlohmann::json>(std::get<IpcCall>(empty).body), nlohmann::json::object());

    auto bad = read_post_call(post("/x", "{"), kKey);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(bad));
    EXPECT_EQ(std::get<RefusedCall>(bad).message, "the command call's body is not JSON");
}

TEST(PostCall, OriginProblemsAreAnsweredWithAnError)
{
    const struct {
        std::optional<std::string_view> origin;
        std::string message;
    } cases[] = {
        {std::nullopt, "the command call has no Origin header"},
        {std::string_view("https://vildra.test\xff"), "the command call's Origin header is not text"},
        {std::string_view("null"), "the command call's Origin header is not a URL: null"},
        {std::string_view(""), "the command call's Origin header is not a URL: "},
    };
    for (const auto& c : cases) {
        auto request = post("/x");
        request.origin = c.origin;
        auto reading = read_post_call(request, kKey);
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(reading)) << c.message;
        EXPECT_EQ(std::get<RefusedCall>(reading).message, c.message);
    }
}

TEST(PostCall, AnotherInvokeKeyDropsTheCallAndKeepsWhatWasReceived)
{
    for (const std::optional<std::string_view> key :
         {std::optional<std::string_view>("wrong"), std::optional<std::string_view>(), std::optional<std::string_view>(kKey.substr(1))}) {
        auto request = post("/x");
        request.invoke_key = key;
        auto reading = read_post_call(request, kKey);
        ASSERT_TRUE(std::holds_alternative<DroppedCall>(reading));
        EXPECT_EQ(std::get<DroppedCall>(reading).received_key, std::string(key.value_or("")));
    }
}

TEST(PostCall, PreflightIsAnsweredBeforeTheKeyIsLookedAt)
{
    auto request = post("/x");
    request.method = "OPTIONS";
    request.invoke_key = std::nullopt;
    EXPECT_TRUE(std::holds_alternative<Preflight>(read_post_call(request, kKey)));
}

TEST(PostCall, OtherMethodsWithTheKeyAreRefused)
{
    auto request = post("/x");
    request.method = "GET";
    auto reading = read_post_call(request, kKey);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(reading));
}

TEST(DroppedCallLine, ShowsTheReceivedKeyEscaped)
{
    EXPECT_EQ(dropped_call_line(DroppedCall{"abc"}),
              "vildra: a command call with a wrong invoke key was dropped; key received: \"abc\"");
    // A line break from the page cannot start a line of its own.
    EXPECT_EQ(dropped_call_line(DroppedCall{"a\nb"}).find('\n'), std::string::npos);
}

std::string relay_message(const nlohmann::json& request, std::string_view href = "https://vildra.test/chat")
{
    return nlohmann::json{{"request", request.dump()}, {"href", href}}.dump();
}

TEST(RelayMessage, ReadsTheCallWithTheFramesAddress)
{
    const auto message = relay_message({{"id", 7}, {"cmd", "plugin:app|name"}, {"key", kKey}, {"json", {{"a", 1}}}});
    auto reading = read_relay_message(message, kKey, "https://vildra.test/other");
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    const auto& call = std::get<IpcCall>(reading);
    EXPECT_EQ(call.key, "plugin:app|name");  // sent as text: taken as it is
    EXPECT_EQ(call.page.href(), "https://vildra.test/chat");
    EXPECT_EQ(call.relay_id, 7);
    EXPECT_EQ(std::get<nlohmann::json>(call.body), (nlohmann::json{{"a", 1}}));
}

TEST(RelayMessage, BytesArriveAsBase64)
{
    const auto message = relay_message({{"id", 1}, {"cmd", "save_download"}, {"key", kKey}, {"bytes", "AQID"}});
    auto reading = read_relay_message(message, kKey, "https://vildra.test/");
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(std::get<IpcCall>(reading).body), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(RelayMessage, AFrameThatCannotBeEstablishedIsRefusedWithAnAnswer)
{
    const auto request = nlohmann::json{{"id", 3}, {"cmd", "x"}, {"key", kKey}};
    const struct {
        std::string_view href;
        std::optional<std::string_view> view;
    } cases[] = {
        {"https://evil.example/", "https://vildra.test/"},  // crossed a navigation
        {"https://vildra.test/", std::nullopt},
        {"https://vildra.test/", "not a url"},
        {"not a url", "https://vildra.test/"},
        {"data:text/html,x", "data:text/html,x"},          // opaque origins are no origin at all
    };
    for (const auto& c : cases) {
        auto reading = read_relay_message(relay_message(request, c.href), kKey, c.view);
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(reading)) << c.href;
        EXPECT_EQ(std::get<RefusedCall>(reading).relay_id, 3);
        EXPECT_EQ(std::get<RefusedCall>(reading).message, "the frame that sent the command call could not be established");
    }
}

TEST(RelayMessage, WrongKeyOrUnreadableMessageIsDropped)
{
    const auto wrong = relay_message({{"id", 1}, {"cmd", "x"}, {"key", "nope"}});
    auto reading = read_relay_message(wrong, kKey, "https://vildra.test/");
    ASSERT_TRUE(std::holds_alternative<DroppedCall>(reading));
    EXPECT_EQ(std::get<DroppedCall>(reading).received_key, "nope");

    for (const std::string& message : {std::string("{"), std::string("[]"), nlohmann::json{{"request", 5}}.dump(),
                                       relay_message({{"cmd", "x"}, {"key", kKey}})})
        EXPECT_TRUE(std::holds_alternative<DroppedCall>(read_relay_message(message, kKey, "https://vildra.test/"))) << message;
}

}  // namespace
}  // namespace vildra::ipc
