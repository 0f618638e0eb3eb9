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
    // Views the text's own bytes without copying them, so the span is only good while the string
    // it came from lives; each request built below keeps pointers into caller-owned text.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Builds a request that reads as a good call as it stands (POST, the expected key, a valid Origin,
// JSON content), so each test changes only the one field it is about.
PostRequest post(std::string_view path, std::string_view body = "{}")
{
    return PostRequest{.method = "POST",
                       .path = path,
                       .origin = "https://vildra.test",
                       .invoke_key = kKey,
                       .content_type = "application/json",
                       .body = bytes_of(body)};
}

// Each case pairs a raw path with the key expected after the leading "/" is removed and percent
// escapes are decoded; undecodable UTF-8, whether invalid or cut short, becomes U+FFFD instead of
// failing the call.
TEST(CommandKey, IsThePathPercentDecodedWithBadUtf8Replaced)
{
    const struct {
        std::string_view path;
        std::string key;
    } cases[] = {
        {"/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
        {"/plugin:app|name", "plugin:app|name"},
        {"/save_download", "save_download"},
        {"/a%2Fb", "a/b"},  // an encoded "/" is part of the key
        {"/%E2%9C%93", "\u2713"},
        {"/x%FFy", "x\uFFFDy"},                   // not UTF-8
        {"/%E2%9C", "\uFFFD"},                    // a cut sequence
        {"/ save_download ", " save_download "},  // nothing trimmed
        {"/%zz", "%zz"},                          // not an escape: kept as written
        {"/", ""},
    };
    // Streaming the path names the failing case, since the loop would otherwise report only the
    // assertion.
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

// The content type is matched without regard to case and with its parameters ignored, and the
// bytes, including 0x00 and 0xff, come through unchanged instead of being parsed as JSON.
TEST(PostCall, BytesContentTypeGivesRawBytes)
{
    auto request = post("/save_download", std::string_view("\x00\x01\xff", 3));
    request.content_type = "Application/Octet-Stream; x=1";
    auto reading = read_post_call(request, kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(std::get<IpcCall>(reading).body),
              (std::vector<std::uint8_t>{0x00, 0x01, 0xff}));
}

// An empty body counts as "{}", so commands with no arguments can post nothing; a cut-off body is
// refused with the parser's own position and reason in the message.
TEST(PostCall, EmptyBodyIsAnEmptyObjectAndBadJsonIsRefused)
{
    auto empty = read_post_call(post("/x", ""), kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(empty));
    EXPECT_EQ(std::get<nlohmann::json>(std::get<IpcCall>(empty).body), nlohmann::json::object());

    auto bad = read_post_call(post("/x", "{"), kKey);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(bad));
    EXPECT_EQ(std::get<RefusedCall>(bad).message, "the command call's body is not JSON: syntax error at byte 1: "
                                                  "unexpected end of input; expected string literal");
}

// Missing, non-UTF-8, the opaque "null" and empty Origins are each refused with their own message;
// the two unparsable ones echo the header text after the colon, the empty one showing nothing
// there.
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

// The three keys are a wrong one, a missing one and the expected key less its first character, so
// a prefix match would fail this test; an absent key is recorded as "".
TEST(PostCall, AnotherInvokeKeyDropsTheCallAndKeepsWhatWasReceived)
{
    for (const std::optional<std::string_view> key :
         {std::optional<std::string_view>("wrong"), std::optional<std::string_view>(),
          std::optional<std::string_view>(kKey.substr(1))}) {
        auto request = post("/x");
        request.invoke_key = key;
        auto reading = read_post_call(request, kKey);
        ASSERT_TRUE(std::holds_alternative<DroppedCall>(reading));
        EXPECT_EQ(std::get<DroppedCall>(reading).received_key, std::string(key.value_or("")));
    }
}

// An OPTIONS request with no key at all still reads as a preflight, so the method is checked
// before the key.
TEST(PostCall, PreflightIsAnsweredBeforeTheKeyIsLookedAt)
{
    auto request = post("/x");
    request.method = "OPTIONS";
    request.invoke_key = std::nullopt;
    EXPECT_TRUE(std::holds_alternative<Preflight>(read_post_call(request, kKey)));
}

// A GET with the correct key is refused (answered) rather than dropped, unlike a wrong key.
TEST(PostCall, OtherMethodsWithTheKeyAreRefused)
{
    auto request = post("/x");
    request.method = "GET";
    auto reading = read_post_call(request, kKey);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(reading));
}

// The received key is quoted in the line; the second check shows that a line feed inside it is
// escaped, so the page cannot inject a fake log line.
TEST(DroppedCallLine, ShowsTheReceivedKeyEscaped)
{
    EXPECT_EQ(dropped_call_line(DroppedCall{"abc"}),
              "vildra: a command call with a wrong invoke key was dropped; key received: \"abc\"");
    // A line break from the page cannot start a line of its own.
    EXPECT_EQ(dropped_call_line(DroppedCall{"a\nb"}).find('\n'), std::string::npos);
}

// A relay message as the relay world posts it: its key, its frame's address, the bridge's request
// text (a flat header, a line feed, the arguments).
struct Relay {
    // The bridge text: a one-line JSON header, a line feed, then the arguments.
    std::string request;
    // The frame's address; read_relay compares it with the view's page to decide which page the
    // call comes from.
    std::string href = "https://vildra.test/chat";
    // Defaults to the expected key so that only tests about keys need to change it.
    std::optional<std::string> key = std::string(kKey);

    RelayMessage message() const { return RelayMessage{key, href, request}; }
};

// dump() writes the header without newlines, so the first line feed always ends the header.
std::string relay_request(const nlohmann::json& header, std::string_view arguments = "")
{
    return header.dump() + "\n" + std::string(arguments);
}

// The view defaults to a page of the same origin as the frame's default href; passing std::nullopt
// models a view with no known page.
CallReading read_relay(const Relay& relay, std::optional<std::string_view> view = "https://vildra.test/")
{
    return read_relay_message(relay.message(), kKey, view);
}

// The view here is on a different path of the same origin, and the call still reads; the call's
// page is the frame's href, not the view's, and the relay id is the header's "id".
TEST(RelayMessage, ReadsTheCallWithTheFramesAddress)
{
    const Relay relay{relay_request({{"id", 7}, {"cmd", "plugin:app|name"}}, R"({"a":1})")};
    auto reading = read_relay(relay, "https://vildra.test/other");
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    const auto& call = std::get<IpcCall>(reading);
    EXPECT_EQ(call.key, "plugin:app|name");  // sent as text: taken as it is
    EXPECT_EQ(call.page.href(), "https://vildra.test/chat");
    EXPECT_EQ(call.relay_id, 7);
    EXPECT_EQ(std::get<nlohmann::json>(call.body), (nlohmann::json{{"a", 1}}));
}

// With "bytes": true the arguments are base64 text decoded to raw bytes; the 3-character "AQI" is
// refused, and the refusal keeps relay id 2 so the answer can still reach the frame's pending
// call.
TEST(RelayMessage, BytesArriveAsBase64)
{
    const Relay relay{relay_request({{"id", 1}, {"cmd", "save_download"}, {"bytes", true}}, "AQID")};
    auto reading = read_relay(relay);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(reading));
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(std::get<IpcCall>(reading).body),
              (std::vector<std::uint8_t>{1, 2, 3}));

    const Relay bad{relay_request({{"id", 2}, {"cmd", "save_download"}, {"bytes", true}}, "AQI")};
    auto refused = read_relay(bad);
    ASSERT_TRUE(std::holds_alternative<RefusedCall>(refused));
    EXPECT_EQ(std::get<RefusedCall>(refused).message, "the command call's bytes are not base64 text");
    EXPECT_EQ(std::get<RefusedCall>(refused).relay_id, 2);
}

// Every case expects the same message and relay id 3: a cross-origin frame, no view page, a view
// or frame address that is not a URL, and opaque addresses, which never match another page's
// origin.
TEST(RelayMessage, AFrameThatCannotBeEstablishedIsRefusedWithAnAnswer)
{
    const auto request = relay_request({{"id", 3}, {"cmd", "x"}});
    const struct {
        std::string href;
        std::optional<std::string_view> view;
    } cases[] = {
        {"https://evil.example/", "https://vildra.test/"},  // crossed a navigation
        {"https://vildra.test/", std::nullopt},
        {"https://vildra.test/", "not a url"},
        {"not a url", "https://vildra.test/"},
        {"data:text/html,x", "data:text/html,y"},  // two opaque pages are never one origin
        {"about:blank", "https://vildra.test/"},
    };
    for (const auto& c : cases) {
        auto reading = read_relay(Relay{request, c.href}, c.view);
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(reading)) << c.href;
        EXPECT_EQ(std::get<RefusedCall>(reading).relay_id, 3);
        EXPECT_EQ(std::get<RefusedCall>(reading).message,
                  "the frame that sent the command call could not be established");
    }
}

// An opaque main-frame page is the view's own page: it goes on to the table, which refuses it there.
TEST(RelayMessage, AnOpaqueFrameThatIsTheViewsPageGoesOnToTheTable)
{
    for (const std::string_view address : {"about:blank", "data:text/html,x"}) {
        auto reading =
            read_relay(Relay{relay_request({{"id", 4}, {"cmd", "plugin:app|name"}}), std::string(address)}, address);
        ASSERT_TRUE(std::holds_alternative<IpcCall>(reading)) << address;
        EXPECT_EQ(std::get<IpcCall>(reading).page.href(), address);
        EXPECT_EQ(std::get<IpcCall>(reading).page.origin(), "null");
    }
}

// Only the key decides the drop here, and the received key is kept as it came; an absent key is
// kept as "".
TEST(RelayMessage, WrongKeyIsDroppedShowingOnlyTheKeyReceived)
{
    Relay wrong{relay_request({{"id", 1}, {"cmd", "x"}})};
    wrong.key = "nope";
    auto reading = read_relay(wrong);
    ASSERT_TRUE(std::holds_alternative<DroppedCall>(reading));
    EXPECT_EQ(std::get<DroppedCall>(reading).received_key, "nope");

    wrong.key = std::nullopt;
    reading = read_relay(wrong);
    ASSERT_TRUE(std::holds_alternative<DroppedCall>(reading));
    EXPECT_EQ(std::get<DroppedCall>(reading).received_key, "");
}

// A request with the right key that cannot be answered is no key mismatch: dropped for what it is,
// and its line shows no key at all.
TEST(RelayMessage, RightKeyWithoutACallNumberIsMalformedNotAWrongKey)
{
    const std::string requests[] = {
        relay_request({{"cmd", "x"}}),
        relay_request({{"id", "7"}, {"cmd", "x"}}),
        relay_request({{"id", 1.5}, {"cmd", "x"}}),
        relay_request({{"id", nullptr}, {"cmd", "x"}}),
        "{",
        "[]",
        R"({"id":1,"cmd":"x","deep":{}})"
        "\n",  // the header is flat
        "",
    };
    // The log line for a malformed call must neither leak the expected key nor blame a wrong key.
    for (const std::string& request : requests) {
        auto reading = read_relay(Relay{request});
        ASSERT_TRUE(std::holds_alternative<MalformedCall>(reading)) << request;
        const std::string line = malformed_call_line(std::get<MalformedCall>(reading));
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong invoke key"), std::string::npos) << line;
    }
    const Relay relay{""};
    RelayMessage no_request = relay.message();
    // A relay message with no request text at all is malformed too, not a crash or a drop.
    no_request.request = std::nullopt;
    EXPECT_TRUE(std::holds_alternative<MalformedCall>(read_relay_message(no_request, kKey, "https://vildra.test/")));
}

// Nesting a page chooses never reaches code that recurses: deeper than 128 levels is refused with
// an answer, on both carriers.
TEST(DeepBodies, AreRefusedWithAnAnswerOnBothCarriers)
{
    // Builds depth '[' followed by depth ']', e.g. nested(2) is "[[]]".
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // With 129 levels the 129th '[' sits at zero-based byte 128, and the same byte is reported for
    // 200'000 levels, so the parse stops at the limit instead of walking the rest.
    const std::string too_deep = "nesting deeper than 128 levels at byte 128";
    for (const std::size_t depth : {std::size_t(129), std::size_t(200'000)}) {
        const std::string body = nested(depth);
        auto posted = read_post_call(post("/plugin%3Aopener%7Copen_url", body), kKey);
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(posted)) << depth;
        EXPECT_EQ(std::get<RefusedCall>(posted).message, "the command call's body is not JSON: " + too_deep);

        auto relayed = read_relay(Relay{relay_request({{"id", 9}, {"cmd", "plugin:app|name"}}, body)});
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(relayed)) << depth;
        EXPECT_EQ(std::get<RefusedCall>(relayed).message, "the command call's body is not JSON: " + too_deep);
        // A relayed refusal still carries the header's id, so the frame gets an answer.
        EXPECT_EQ(std::get<RefusedCall>(relayed).relay_id, 9);
    }
    // Exactly 128 levels is still accepted, which pins the limit at 128.
    auto deepest = read_post_call(post("/x", nested(128)), kKey);
    ASSERT_TRUE(std::holds_alternative<IpcCall>(deepest));
}

// The head alone decides a call that is dropped or refused: its body is never needed for that.
TEST(PostHead, DecidesWithoutTheBody)
{
    // A head has every field of a POST request but its body, so a carrier can judge the call
    // before reading a possibly large body.
    const PostHead head{.method = "POST",
                        .path = "/save_download",
                        .origin = "https://vildra.test",
                        .invoke_key = kKey,
                        .content_type = "application/octet-stream"};
    auto reading = read_post_head(head, kKey);
    ASSERT_TRUE(std::holds_alternative<CallHead>(reading));
    EXPECT_EQ(std::get<CallHead>(reading).key, "save_download");
    // An octet-stream content type marks the coming body as raw bytes, as read_post_call does for
    // a full request.
    EXPECT_EQ(std::get<CallHead>(reading).body_kind, BodyKind::Bytes);

    PostHead wrong = head;
    wrong.invoke_key = "nope";
    EXPECT_TRUE(std::holds_alternative<DroppedCall>(read_post_head(wrong, kKey)));
}

}  // namespace
}  // namespace vildra::ipc
