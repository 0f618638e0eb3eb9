// Reading a call's arguments out of its body text.
#include "platform/ipc/call_body.hpp"

#include <cstring>
#include <utility>

#include "platform/base/base64/decode.hpp"
#include "platform/base/json/parse_strict.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::ipc {

namespace {

// The end of a JSON string's contents starting at `at` (just after its opening quote), when the
// string holds no escape and no control character; npos otherwise, or when it does not end.
std::size_t plain_string_end(std::string_view text, std::size_t at)
{
    const char* const begin = text.data() + at;
    const char* const end = text.data() + text.size();
    if (begin >= end)
        return std::string_view::npos;
    // Most of a large body is base64 text: find the closing quote in one sweep, then check the span
    // before it for what would need the general reader.
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', static_cast<std::size_t>(end - begin)));
    if (!quote)
        return std::string_view::npos;
    for (const char* q = begin; q < quote; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20 || c == '\\')
            return std::string_view::npos;
    }
    return static_cast<std::size_t>(quote - text.data());
}

// The value of `text` when it is exactly a flat object of plain strings as JSON.stringify writes it:
// no blanks, keys distinct, every string valid UTF-8 without escapes. Anything else gives nothing,
// and the general reader decides.
std::optional<nlohmann::json> flat_string_object(std::string_view text)
{
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    nlohmann::json object = nlohmann::json::object();
    auto& members = object.get_ref<nlohmann::json::object_t&>();
    std::size_t at = 1;
    if (text.size() == 2)
        return object;
    while (true) {
        if (at >= text.size() || text[at] != '"')
            return std::nullopt;
        const std::size_t key_end = plain_string_end(text, at + 1);
        if (key_end == std::string_view::npos || key_end + 2 >= text.size() || text[key_end + 1] != ':'
            || text[key_end + 2] != '"')
            return std::nullopt;
        const std::string_view key = text.substr(at + 1, key_end - at - 1);
        const std::size_t value_start = key_end + 3;
        const std::size_t value_end = plain_string_end(text, value_start);
        if (value_end == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = text.substr(value_start, value_end - value_start);
        if (!utf8::is_valid_utf8(key) || !utf8::is_valid_utf8(value))
            return std::nullopt;
        auto [slot, inserted] = members.try_emplace(std::string(key));
        if (!inserted)
            return std::nullopt;  // a repeated key: the strict reader names it
        slot->second = std::string(value);
        at = value_end + 1;
        if (at + 1 == text.size())
            return object;  // the closing brace
        if (text[at] != ',')
            return std::nullopt;
        ++at;
    }
}

}  // namespace

std::expected<InvokeBody, std::string> read_json_arguments(std::string_view text)
{
    if (text.empty())
        return InvokeBody(nlohmann::json::object());
    if (auto flat = flat_string_object(text))
        return InvokeBody(std::move(*flat));
    auto value = json::parse_strict(text, {.max_depth = kMaxBodyDepth});
    if (!value)
        return std::unexpected("the command call's body is not JSON: " + value.error().detail);
    return InvokeBody(std::move(*value));
}

std::expected<InvokeBody, std::string> read_base64_arguments(std::string_view text)
{
    std::vector<std::uint8_t> raw(base64::decoded_capacity(text.size()));
    auto decoded = base64::decode_into(text, std::as_writable_bytes(std::span(raw)));
    if (!decoded)
        return std::unexpected(std::string("the command call's bytes are not base64 text"));
    raw.resize(*decoded);
    return InvokeBody(std::move(raw));
}

std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::vector<std::uint8_t>&& body)
{
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    switch (kind) {
    case BodyKind::Bytes:
        return InvokeBody(std::move(body));
    case BodyKind::Base64:
        return read_base64_arguments(text);
    case BodyKind::Json:
        break;
    }
    return read_json_arguments(text);
}

}  // namespace vildra::ipc
