// The platform's page-side scripts: the bridge every frame gets, and the main frame's isolated relay.
#pragma once

#include <string>
#include <string_view>

namespace vildra::ipc {

// The page-world bridge, injected first at document start in every frame: `window[kBridgeObjectName]`
// with `invoke(cmd, args)` returning a promise. A call goes as a POST on the IPC scheme; only when that
// request cannot be made at all does the main frame fall back on the relay's script message.
std::string page_bridge_script(std::string_view invoke_key_text);

// The relay, run in the isolated world kRelayWorldName of the main frame only: it passes the bridge's
// DOM events to the script-message handler, with the invoke key and the frame's own address, and hands
// the answers back.
std::string relay_script(std::string_view invoke_key_text);

}  // namespace vildra::ipc
