// The name under which the page-side bridge object is found on `window`; page scripts that call native
// commands read it from there under this one name.
#pragma once

#include <string_view>

namespace vildra::ipc {

inline constexpr std::string_view kBridgeObjectName = "__VILDRA_IPC__";

}  // namespace vildra::ipc
