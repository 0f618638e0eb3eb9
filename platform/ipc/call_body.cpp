// Reading a call's arguments out of its body text.
#include "platform/ipc/call_body.hpp"

#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "platform/base/base64/decode.hpp"
#include "platform/base/json/parse_strict.hpp"
#include "platform/base/page_errors/page_error_texts.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::ipc {

namespace {

// Where the string whose contents start at `at` ends: at the first quote, which closes it unless an
// escape comes before it (the caller rules escapes out). npos when there is none.
std::size_t string_end(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return std::string_view::npos;
    const auto* quote = static_cast<const char*>(std::memchr(text.data() + at, '"', text.size() - at));
    return quote ? static_cast<std::size_t>(quote - text.data()) : std::string_view::npos;
}

// True when `contents` may stand between two quotes of a JSON string as it is: no escape, no control
// character, valid UTF-8.
bool plain_contents(std::string_view contents)
{
    if (contents.find('\\') != std::string_view::npos)
        return false;
    // No early exit inside a block, so the compiler checks many bytes per step.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < contents.size(); at += kBlock) {
        const std::string_view block = contents.substr(at, kBlock);
        bool control = false;
        for (const char c : block)
            control |= static_cast<unsigned char>(c) < 0x20;
        if (control)
            return false;
    }
    return utf8::is_valid_utf8(contents);
}

struct Member {
    std::string_view key;
    std::size_t value_start = 0;
    std::size_t value_size = 0;
    std::vector<std::uint8_t> decoded;  // the value's bytes, when it was taken as base64 text
    bool is_decoded = false;
};

// A large value is first tried as base64 text, straight into a buffer sized once: the decoder looks
// at every character anyway, and text it accepts (symbols and "=" only, so no escape either) is a
// valid JSON string too. Otherwise the value's contents are checked as any other string's and it
// stays text.
bool read_member_value(std::string_view value, Member& member)
{
    if (value.size() >= kDecodedValueMin) {
        member.decoded.resize(base64::decoded_capacity(value.size()));
        if (auto size = base64::decode_into(value, std::as_writable_bytes(std::span(member.decoded)))) {
            member.decoded.resize(*size);
            member.is_decoded = true;
            return true;
        }
        member.decoded = {};
    }
    return plain_contents(value);
}

// The members of `text` when it is exactly a flat object of plain strings as JSON.stringify writes
// it: no blanks, keys distinct, every string valid UTF-8 without escapes or control characters.
// Anything else gives nothing, and the strict reader decides.
std::optional<std::vector<Member>> flat_string_members(std::string_view text)
{
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        return std::nullopt;
    std::vector<Member> members;
    if (text.size() == 2)
        return members;
    std::size_t at = 1;
    while (true) {
        if (at >= text.size() || text[at] != '"')
            return std::nullopt;
        const std::size_t key_end = string_end(text, at + 1);
        if (key_end == std::string_view::npos || key_end + 2 >= text.size() || text[key_end + 1] != ':' ||
            text[key_end + 2] != '"')
            return std::nullopt;
        const std::string_view key = text.substr(at + 1, key_end - at - 1);
        if (!plain_contents(key))
            return std::nullopt;
        for (const Member& earlier : members) {
            if (earlier.key == key)
                return std::nullopt;  // a repeated key: the strict reader names it
        }
        const std::size_t value_start = key_end + 3;
        const std::size_t value_end = string_end(text, value_start);
        if (value_end == std::string_view::npos)
            return std::nullopt;
        Member member{key, value_start, value_end - value_start, {}, false};
        if (!read_member_value(text.substr(value_start, member.value_size), member))
            return std::nullopt;
        members.push_back(std::move(member));
        at = value_end + 1;
        if (at + 1 == text.size())
            return members;  // the closing brace
        if (text[at] != ',' || members.size() > 64)
            return std::nullopt;
        ++at;
    }
}

// The object of `members` of `text`. A decoded value becomes a binary value of
// kDecodedBase64Subtype. When `text` is owned (`buffer` holds it), the largest value still held as
// text takes over that buffer (moved down in place), so such a value is never held twice.
nlohmann::json flat_object(std::string_view text, std::string* buffer, std::vector<Member>& members)
{
    nlohmann::json object = nlohmann::json::object();
    auto& values = object.get_ref<nlohmann::json::object_t&>();
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; buffer && i < members.size(); ++i) {
        if (!members[i].is_decoded && (!largest || members[i].value_size > members[*largest].value_size))
            largest = i;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        Member& member = members[i];
        if (member.is_decoded)
            values[std::string(member.key)] = nlohmann::json::binary(std::move(member.decoded), kDecodedBase64Subtype);
        else if (i != largest)
            values[std::string(member.key)] = std::string(text.substr(member.value_start, member.value_size));
    }
    if (largest) {
        const Member& big = members[*largest];
        std::string key(big.key);  // the key lives in the buffer about to be reused
        buffer->erase(0, big.value_start);
        buffer->resize(big.value_size);
        values[std::move(key)] = std::move(*buffer);
    }
    return object;
}

// read_json_arguments for a text that `buffer` holds, when it is given.
[[nodiscard]] std::expected<InvokeBody, std::string> read_json_text(std::string_view text, std::string* buffer)
{
    if (text.empty())
        return InvokeBody(nlohmann::json::object());
    if (auto members = flat_string_members(text))
        return InvokeBody(flat_object(text, buffer, *members));
    auto value = json::parse_strict(text, {.max_depth = kMaxBodyDepth});
    if (!value)
        return std::unexpected(page_errors::body_not_json_message(value.error().detail));
    return InvokeBody(std::move(*value));
}

}  // namespace

[[nodiscard]] std::expected<InvokeBody, std::string> read_json_arguments(std::string&& text)
{
    return read_json_text(text, &text);
}

[[nodiscard]] std::expected<InvokeBody, std::string> read_json_arguments(std::string_view text)
{
    return read_json_text(text, nullptr);
}

[[nodiscard]] std::expected<InvokeBody, std::string> read_base64_arguments(std::string_view text)
{
    std::vector<std::uint8_t> raw(base64::decoded_capacity(text.size()));
    auto decoded = base64::decode_into(text, std::as_writable_bytes(std::span(raw)));
    if (!decoded)
        return std::unexpected(page_errors::bytes_not_base64_message());
    raw.resize(*decoded);
    return InvokeBody(std::move(raw));
}

[[nodiscard]] std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::string&& body)
{
    switch (kind) {
    case BodyKind::Bytes:
        return InvokeBody(std::vector<std::uint8_t>(body.begin(), body.end()));
    case BodyKind::Base64:
        return read_base64_arguments(body);
    case BodyKind::Json:
        break;
    }
    return read_json_arguments(std::move(body));
}

[[nodiscard]] std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::vector<std::uint8_t>&& body)
{
    if (kind == BodyKind::Bytes)
        return InvokeBody(std::move(body));
    return read_call_body(kind, std::string(body.begin(), body.end()));
}

}  // namespace vildra::ipc
