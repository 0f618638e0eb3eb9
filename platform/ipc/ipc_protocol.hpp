// The names both ends of the page-to-native channel agree on: the scheme, the header, the relay world.
#pragma once

#include <string_view>

namespace vildra::ipc {

// Calls are POSTed to kIpcScheme + "://localhost/" + the percent-encoded command key.
inline constexpr std::string_view kIpcScheme = "vildra-ipc";
// The request header that carries the per-launch invoke key.
inline constexpr std::string_view kInvokeKeyHeader = "Vildra-Invoke-Key";
// Content types of a call's body: JSON arguments, or raw bytes from an ArrayBuffer or typed array.
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kBytesContentType = "application/octet-stream";

// The script-message fallback: a handler reachable only from the relay script of this isolated world,
// which runs in the main frame alone.
inline constexpr std::string_view kRelayWorldName = "vildra-ipc-relay";
inline constexpr std::string_view kMessageHandlerName = "vildraIpc";
// DOM events on the main frame's document by which the page-world bridge reaches the relay.
inline constexpr std::string_view kRelayRequestEvent = "vildra-ipc-request";
inline constexpr std::string_view kRelayAnswerEvent = "vildra-ipc-answer";

}  // namespace vildra::ipc
