// Reading one named string argument out of a page command's body, with the page-facing failure texts.
#pragma once

#include <expected>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ipc/invoke_body.hpp"

namespace vildra::ipc {

// The whole text the page receives as the rejection of its call, e.g.
// "invalid args `name` for command `save_download`: command save_download missing required key name".
struct ArgumentError {
    std::string message;
};

// The string under `key` of the body's JSON object. A missing key, a value of another type and a body
// of raw bytes are errors. A JSON body that is not an object has no keys: every key is missing.
[[nodiscard]] std::expected<std::string, ArgumentError> read_string_argument(std::string_view command,
                                                                             const InvokeBody& body,
                                                                             std::string_view key);

// A string argument meant as base64 text: the bytes it stands for when the body's reader decoded it
// already (a view into the body), otherwise its text, still to be decoded (and maybe not base64).
using Base64Argument = std::variant<std::span<const std::byte>, std::string_view>;

// As read_string_argument, but nothing is copied: the view is valid while `body` is unchanged. For
// large values (a file's content).
[[nodiscard]] std::expected<Base64Argument, ArgumentError> read_base64_argument(std::string_view command,
                                                                                const InvokeBody& body,
                                                                                std::string_view key);

// As read_string_argument, but a missing key or a JSON null gives nullopt instead of an error.
std::expected<std::optional<std::string>, ArgumentError> read_optional_string_argument(std::string_view command,
                                                                                       const InvokeBody& body,
                                                                                       std::string_view key);

}  // namespace vildra::ipc
