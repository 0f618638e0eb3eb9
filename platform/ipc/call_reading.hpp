// Reading one command call off its carrier: the key, the calling page's address, the invoke key, the
// arguments. What is read here decides whether the call reaches the dispatcher at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/url/url.hpp"
#include "platform/ipc/invoke_body.hpp"

namespace vildra::ipc {

// A call ready for the permission check.
struct IpcCall {
    std::string key;    // percent-decoded, invalid UTF-8 replaced by U+FFFD; looked up whole
    url::Url page;      // the calling page's address
    InvokeBody body;
    // Only calls of the script-message carrier have one: the bridge's number for the answer.
    std::optional<std::int64_t> relay_id;
};

// A CORS preflight: answered with what the bridge's POST needs, before any key is looked at.
struct Preflight {};

// A call whose invoke key is not the application's: nothing runs and nothing is answered.
struct DroppedCall {
    std::string received_key;
};

// A call that never reaches the table, answered with an error text.
struct RefusedCall {
    std::string message;
    std::optional<std::int64_t> relay_id;
};

using CallReading = std::variant<IpcCall, Preflight, DroppedCall, RefusedCall>;

// What a request on the IPC scheme carries, borrowed from the toolkit's request.
struct PostRequest {
    std::string_view method;
    std::string_view path;  // the address's path, percent-encoded, with its leading "/"
    std::optional<std::string_view> origin;
    std::optional<std::string_view> invoke_key;
    std::optional<std::string_view> content_type;
    std::span<const std::uint8_t> body;
};

CallReading read_post_call(const PostRequest& request, std::string_view expected_key);

// A message of the isolated relay (JSON text: the bridge's request text and the frame's address).
// `view_address` is the web view's own address: the frame is established only when both name one
// origin, so a message that crosses a navigation is never credited to the page that follows.
CallReading read_relay_message(std::string_view message, std::string_view expected_key,
                               std::optional<std::string_view> view_address);

// The command key of a request path: without its leading "/", percent-decoded, invalid UTF-8 repaired.
std::string decode_command_key(std::string_view path);

// The one standard-error line of a dropped call: it shows the key received, never the expected one.
std::string dropped_call_line(const DroppedCall& call);

}  // namespace vildra::ipc
