// The arguments of one page command as they arrive: a JSON value, or raw bytes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vildra::ipc {

// Raw bytes arrive when the page passed an ArrayBuffer or a typed array instead of an argument object.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// A string value of the page's that is canonical base64 text may be held decoded, as a binary value
// of this subtype (a JSON body never holds binary values otherwise). Nothing is lost: the decoder
// accepts exactly one text for each byte sequence. The readers of command_arguments.hpp take it as
// the string it came as.
inline constexpr std::uint64_t kDecodedBase64Subtype = 64;

}  // namespace vildra::ipc
