// Reading one command call off its carrier: the key, the calling page's address, the invoke key, the
// arguments. What is read here decides whether the call reaches the dispatcher at all. The head of a
// call (everything but its arguments) is read first, so that a call that is dropped or refused is
// decided before its body is read or parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/url/url.hpp"
#include "platform/ipc/call_body.hpp"
#include "platform/ipc/invoke_body.hpp"

namespace vildra::ipc {

// A call ready for the permission check.
struct IpcCall {
    std::string key;  // percent-decoded, invalid UTF-8 replaced by U+FFFD; looked up whole
    url::Url page;    // the calling page's address
    InvokeBody body;
    // Only calls of the script-message carrier have one: the bridge's number for the answer.
    std::optional<std::int64_t> relay_id;
};

// Everything of a call but its arguments: enough for the permission check.
struct CallHead {
    std::string key;
    url::Url page;
    std::optional<std::int64_t> relay_id;
    BodyKind body_kind = BodyKind::Json;
};

// A CORS preflight: answered with what the bridge's POST needs, before any key is looked at.
struct Preflight { };

// A call whose invoke key is not the application's: nothing runs and nothing is answered.
struct DroppedCall {
    std::string received_key;
};

// A relay message with the right invoke key that cannot be answered (it has no call number) or is
// not the relay's form at all: nothing runs and nothing is answered. It is no key mismatch.
struct MalformedCall {
    std::string reason;
};

// A call that never reaches the table, answered with an error text.
struct RefusedCall {
    std::string message;
    std::optional<std::int64_t> relay_id;
};

using HeadReading = std::variant<CallHead, Preflight, DroppedCall, RefusedCall, MalformedCall>;
using CallReading = std::variant<IpcCall, Preflight, DroppedCall, RefusedCall, MalformedCall>;

// What a request on the IPC scheme carries besides its body, borrowed from the toolkit's request.
struct PostHead {
    std::string_view method;
    std::string_view path;  // the address's path, percent-encoded, with its leading "/"
    std::optional<std::string_view> origin;
    std::optional<std::string_view> invoke_key;
    std::optional<std::string_view> content_type;
};

// A whole request on the IPC scheme.
struct PostRequest {
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> origin;
    std::optional<std::string_view> invoke_key;
    std::optional<std::string_view> content_type;
    std::span<const std::uint8_t> body;
};

HeadReading read_post_head(const PostHead& request, std::string_view expected_key);
CallReading read_post_call(const PostRequest& request, std::string_view expected_key);

// A message of the isolated relay: the invoke key the relay world adds, its frame's address, and the
// bridge's request text (a flat JSON object with the call number and command, a line feed, then the
// arguments as JSON text or, for raw bytes, as base64 text).
struct RelayMessage {
    std::optional<std::string_view> key;
    std::optional<std::string_view> href;
    std::optional<std::string_view> request;
};

// `view_address` is the web view's own address: the frame is established only when both name one
// origin (or, for an opaque origin, are one address), so a message that crosses a navigation is
// never credited to the page that follows.
HeadReading read_relay_head(const RelayMessage& message, std::string_view expected_key,
                            std::optional<std::string_view> view_address);
// The arguments part of a relay request text (after its first line feed; empty when there is none).
std::string_view relay_arguments(std::string_view request);
CallReading read_relay_message(const RelayMessage& message, std::string_view expected_key,
                               std::optional<std::string_view> view_address);

// The call of `head` with its arguments read from `body`, or the refusal when they cannot be read.
CallReading complete_call(CallHead&& head, std::vector<std::uint8_t>&& body);
CallReading complete_call(CallHead&& head, std::string&& body);
// The same for arguments given as text (the relay's JSON or base64 text).
CallReading complete_call(CallHead&& head, std::string_view arguments_text);

// The command key of a request path: without its leading "/", percent-decoded, invalid UTF-8 repaired.
std::string decode_command_key(std::string_view path);

// The one standard-error line of a dropped call: it shows the key received, never the expected one.
std::string dropped_call_line(const DroppedCall& call);
// The standard-error line of a malformed relay message: it shows no key at all.
std::string malformed_call_line(const MalformedCall& call);

}  // namespace vildra::ipc
