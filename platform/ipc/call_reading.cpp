// Reading calls off the POST carrier and the relay's messages.
#include "platform/ipc/call_reading.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/json/parse_strict.hpp"
#include "platform/base/page_errors/page_error_texts.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/utf8/utf8.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::ipc {

namespace {

// Checks the sizes first, so strncasecmp then compares exactly that many bytes of each view and
// never reads past the end of the shorter one.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The media type of a Content-Type value, without parameters or blanks.
std::string_view media_type(std::string_view value)
{
    // Drops everything from the first ';' on, then trims spaces and tabs at both ends; for example
    // " application/json ; charset=utf-8" becomes "application/json".
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// Only an integer counts as a call number: a missing id, a string "1" or a fraction like 1.5 gives
// nothing, and read_relay_head then treats the message as malformed, because it cannot be
// answered.
std::optional<std::int64_t> relay_id_of(const nlohmann::json& request)
{
    const auto found = request.find("id");
    if (found == request.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<std::int64_t>();
}

// An absent text and one that does not parse both give nothing; read_relay_head refuses either one
// as an unknown frame.
std::optional<url::Url> parsed_address(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    auto parsed = url::Url::parse(*text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

// The frame is the web view's page when both name one origin; an opaque origin equals no other, so
// there the two addresses must be one. An opaque page goes on to the table like any other.
bool same_page(const url::Url& frame, const url::Url& view)
{
    const std::string origin = frame.origin();
    if (origin != view.origin())
        return false;
    return origin != "null" || frame.href() == view.href();
}

// A CallHead gets its arguments read from `body`. Every other reading passes through unchanged and
// its body is never parsed, so the visitor's CallHead branch cannot run.
CallReading with_body(HeadReading&& head, std::vector<std::uint8_t>&& body)
{
    if (auto* call = std::get_if<CallHead>(&head))
        return complete_call(std::move(*call), std::move(body));
    return std::visit(
        [](auto&& other) -> CallReading {
            if constexpr (std::is_same_v<std::decay_t<decltype(other)>, CallHead>)
                return RefusedCall{};  // handled above
            else
                return std::move(other);
        },
        std::move(head));
}

}  // namespace

// For example, "/open%20file" gives "open file". Percent-decoding can produce bytes that are not
// UTF-8, such as "%FF", and those become U+FFFD.
std::string decode_command_key(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return utf8::replace_invalid_utf8(url::percent_decode(path));
}

// The JSON dump puts the key in quotes and escapes line feeds and quotes, so the whole report
// stays on one line.
std::string dropped_call_line(const DroppedCall& call)
{
    // The received text comes from a page: escape it so that it cannot forge further log lines.
    std::string shown = nlohmann::json(utf8::replace_invalid_utf8(call.received_key)).dump();
    return "vildra: a command call with a wrong invoke key was dropped; key received: " + shown;
}

std::string malformed_call_line(const MalformedCall& call)
{
    return "vildra: a relay message that could not be answered was dropped: " + call.reason;
}

// The checks run in a fixed order. A preflight is answered before anything else. A missing or
// unreadable Origin is refused with a message before the invoke key is compared. A wrong key is
// dropped silently. The method is checked only after the key matches.
HeadReading read_post_head(const PostHead& request, std::string_view expected_key)
{
    if (equals_ignoring_case(request.method, "OPTIONS"))
        return Preflight{};
    if (!request.origin)
        return RefusedCall{page_errors::no_origin_message(), std::nullopt};
    if (!utf8::is_valid_utf8(*request.origin))
        return RefusedCall{page_errors::origin_not_text_message(), std::nullopt};
    auto page = url::Url::parse(*request.origin);
    if (!page)
        return RefusedCall{page_errors::origin_not_url_message(*request.origin), std::nullopt};
    if (!request.invoke_key || *request.invoke_key != expected_key)
        return DroppedCall{std::string(request.invoke_key.value_or(""))};
    if (!equals_ignoring_case(request.method, "POST"))
        return RefusedCall{page_errors::not_post_message(), std::nullopt};
    // A missing Content-Type, or any media type but the bytes type, means a JSON body.
    const bool bytes =
        request.content_type && equals_ignoring_case(media_type(*request.content_type), kBytesContentType);
    return CallHead{decode_command_key(request.path), std::move(*page), std::nullopt,
                    bytes ? BodyKind::Bytes : BodyKind::Json};
}

// The request's body is only borrowed as a span, so it is copied into an owned vector before the
// head's reading decides whether it is used.
CallReading read_post_call(const PostRequest& request, std::string_view expected_key)
{
    const PostHead head{request.method, request.path, request.origin, request.invoke_key, request.content_type};
    return with_body(read_post_head(head, expected_key),
                     std::vector<std::uint8_t>(request.body.begin(), request.body.end()));
}

HeadReading read_relay_head(const RelayMessage& message, std::string_view expected_key,
                            std::optional<std::string_view> view_address)
{
    // The key is compared first, so a message with a wrong key gets no parsing at all.
    if (!message.key || *message.key != expected_key)
        return DroppedCall{std::string(message.key.value_or(""))};
    if (!message.request)
        return MalformedCall{"it carries no request"};
    // Without a line feed, the whole request text is the header.
    const std::string_view header = message.request->substr(0, message.request->find('\n'));
    // The header is flat: nothing in it may nest.
    const auto request = json::parse_strict(header, {.max_depth = 1});
    if (!request || !request->is_object())
        return MalformedCall{"its request is not the bridge's"};
    const auto id = relay_id_of(*request);
    if (!id)
        return MalformedCall{"its request has no call number"};

    const auto cmd = request->find("cmd");
    if (cmd == request->end() || !cmd->is_string())
        return RefusedCall{page_errors::no_command_message(), id};

    // The relay reports its frame's address; the web view's own must name the same page.
    auto page = parsed_address(message.href);
    const auto view = parsed_address(view_address);
    if (!page || !view || !same_page(*page, *view))
        return RefusedCall{page_errors::frame_unknown_message(), id};

    const auto bytes = request->find("bytes");
    // Only a literal true selects base64 arguments; "true" as a string or 1 leaves the body as
    // JSON.
    const bool is_bytes = bytes != request->end() && bytes->is_boolean() && bytes->get<bool>();
    return CallHead{cmd->get<std::string>(), std::move(*page), id, is_bytes ? BodyKind::Base64 : BodyKind::Json};
}

// For example, a request of the header, a line feed and {"a":1} gives {"a":1}. With no line feed
// the result is empty, which read_json_arguments reads as {}.
std::string_view relay_arguments(std::string_view request)
{
    const auto line_feed = request.find('\n');
    return line_feed == std::string_view::npos ? std::string_view() : request.substr(line_feed + 1);
}

CallReading read_relay_message(const RelayMessage& message, std::string_view expected_key,
                               std::optional<std::string_view> view_address)
{
    auto head = read_relay_head(message, expected_key, view_address);
    // `message.request` is dereferenced only for a CallHead, and read_relay_head returns one only
    // when the request is present.
    if (auto* call = std::get_if<CallHead>(&head))
        return complete_call(std::move(*call), relay_arguments(*message.request));
    return with_body(std::move(head), {});
}

namespace {

// The relay id travels with a refusal too, so a relay call whose arguments fail to read is still
// answered.
CallReading completed(CallHead&& head, std::expected<InvokeBody, std::string>&& arguments)
{
    if (!arguments)
        return RefusedCall{std::move(arguments.error()), head.relay_id};
    return IpcCall{std::move(head.key), std::move(head.page), std::move(*arguments), head.relay_id};
}

}  // namespace

CallReading complete_call(CallHead&& head, std::vector<std::uint8_t>&& body)
{
    auto arguments = read_call_body(head.body_kind, std::move(body));
    return completed(std::move(head), std::move(arguments));
}

CallReading complete_call(CallHead&& head, std::string&& body)
{
    auto arguments = read_call_body(head.body_kind, std::move(body));
    return completed(std::move(head), std::move(arguments));
}

// JSON and base64 text are read straight from the view without a copy. Only raw bytes are copied
// into a vector.
CallReading complete_call(CallHead&& head, std::string_view arguments_text)
{
    switch (head.body_kind) {
    case BodyKind::Json:
        return completed(std::move(head), read_json_arguments(arguments_text));
    case BodyKind::Base64:
        return completed(std::move(head), read_base64_arguments(arguments_text));
    case BodyKind::Bytes:
        break;
    }
    return complete_call(std::move(head), std::vector<std::uint8_t>(arguments_text.begin(), arguments_text.end()));
}

}  // namespace vildra::ipc
