// Reading a call's arguments out of its body text, off the main thread: the strict reader's rules and
// depth bound, with a fast path for the flat objects of strings that large calls are made of.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ipc/invoke_body.hpp"

namespace vildra::ipc {

// How a call's arguments travel: JSON text, raw bytes, or raw bytes as base64 text (the relay's form).
enum class BodyKind { Json, Bytes, Base64 };

// The deepest nesting of arrays and objects a body may have; deeper bodies are refused before any
// value is built, so nothing on the page's path recurses to a depth the page chooses.
inline constexpr std::size_t kMaxBodyDepth = 128;

// String values at least this long that are canonical base64 text are decoded while the body is
// read (see kDecodedBase64Subtype): a file's content, the bulk of a captured download.
inline constexpr std::size_t kDecodedValueMin = 64 * 1024;

// The arguments of a JSON body: an empty text stands for no arguments ({}). A text the strict reader
// refuses (bad syntax, trailing text, a repeated key, nesting deeper than kMaxBodyDepth) gives the
// error text the page receives. A flat object whose values are all strings without escapes is read
// by a scanner of its own, which builds the value the strict reader would, except that a value of
// at least kDecodedValueMin characters that is canonical base64 text is held decoded.
[[nodiscard]] std::expected<InvokeBody, std::string> read_json_arguments(std::string_view text);
// The same, taking the text over: the largest string value reuses its buffer instead of a copy.
[[nodiscard]] std::expected<InvokeBody, std::string> read_json_arguments(std::string&& text);

// Raw bytes sent as base64 text (standard alphabet, padding required).
[[nodiscard]] std::expected<InvokeBody, std::string> read_base64_arguments(std::string_view text);

// The arguments of a body of the given kind; `body` is moved into the result where it can be. A body
// of JSON or base64 text is best read into a string, raw bytes into a vector.
[[nodiscard]] std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::string&& body);
[[nodiscard]] std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::vector<std::uint8_t>&& body);

}  // namespace vildra::ipc
