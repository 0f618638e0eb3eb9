// The arguments of one page command as they arrive: a JSON value, or raw bytes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vildra::ipc {

// Raw bytes arrive when the page passed an ArrayBuffer or a typed array instead of an argument object.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

}  // namespace vildra::ipc
