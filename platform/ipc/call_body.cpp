// Reading a call's arguments out of its body text.
#include "platform/ipc/call_body.hpp"

#include <cstring>
#include <utility>

#include "platform/base/base64/decode.hpp"
#include "platform/base/json/parse_strict.hpp"
#include "platform/base/page_errors/page_error_texts.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::ipc {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` is below 0x20, a quote, a backslash or not ASCII: the
// bytes a plain string either ends at or must leave to the general reader.
bool word_needs_a_look(std::uint64_t word)
{
    const auto zero_in = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return ((below_space | zero_in(word ^ (kOnes * '"')) | zero_in(word ^ (kOnes * '\\'))) | (word & kHighs)) != 0;
}

// Where the JSON string whose contents start at `at` ends (its closing quote), when it holds no
// escape and no control character; npos otherwise. `ascii` tells whether every byte was ASCII.
std::size_t plain_string_end(std::string_view text, std::size_t at, bool& ascii)
{
    ascii = true;
    std::size_t i = at;
    // Most of a large body is base64 text: eight bytes at a time until one of them needs a look.
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word_needs_a_look(word))
            break;
        i += 8;
    }
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            return i;
        if (c < 0x20 || c == '\\')
            return std::string_view::npos;
        if (c >= 0x80)
            ascii = false;
    }
    return std::string_view::npos;
}

struct Member {
    std::string_view key;
    std::size_t value_start = 0;
    std::size_t value_size = 0;
};

// The members of `text` when it is exactly a flat object of plain strings as JSON.stringify writes
// it: no blanks, keys distinct, every string valid UTF-8 without escapes. Anything else gives
// nothing, and the strict reader decides.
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
        bool key_ascii = true, value_ascii = true;
        const std::size_t key_end = plain_string_end(text, at + 1, key_ascii);
        if (key_end == std::string_view::npos || key_end + 2 >= text.size() || text[key_end + 1] != ':'
            || text[key_end + 2] != '"')
            return std::nullopt;
        const std::string_view key = text.substr(at + 1, key_end - at - 1);
        const std::size_t value_start = key_end + 3;
        const std::size_t value_end = plain_string_end(text, value_start, value_ascii);
        if (value_end == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = text.substr(value_start, value_end - value_start);
        if ((!key_ascii && !utf8::is_valid_utf8(key)) || (!value_ascii && !utf8::is_valid_utf8(value)))
            return std::nullopt;
        for (const Member& earlier : members) {
            if (earlier.key == key)
                return std::nullopt;  // a repeated key: the strict reader names it
        }
        members.push_back(Member{key, value_start, value.size()});
        at = value_end + 1;
        if (at + 1 == text.size())
            return members;  // the closing brace
        if (text[at] != ',' || members.size() > 64)
            return std::nullopt;
        ++at;
    }
}

// The object of `members` of `text`; the largest value takes over the buffer of `text` itself (moved
// down in place), so a file's content is never held twice.
nlohmann::json flat_object(std::string&& text, const std::vector<Member>& members)
{
    nlohmann::json object = nlohmann::json::object();
    auto& values = object.get_ref<nlohmann::json::object_t&>();
    std::size_t largest = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].value_size > members[largest].value_size)
            largest = i;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != largest)
            values[std::string(members[i].key)] = text.substr(members[i].value_start, members[i].value_size);
    }
    if (!members.empty()) {
        const Member& big = members[largest];
        std::string key(big.key);  // the key lives in the buffer about to be reused
        text.erase(0, big.value_start);
        text.resize(big.value_size);
        values[std::move(key)] = std::move(text);
    }
    return object;
}

}  // namespace

std::expected<InvokeBody, std::string> read_json_arguments(std::string&& text)
{
    if (text.empty())
        return InvokeBody(nlohmann::json::object());
    if (auto members = flat_string_members(text))
        return InvokeBody(flat_object(std::move(text), *members));
    auto value = json::parse_strict(text, {.max_depth = kMaxBodyDepth});
    if (!value)
        return std::unexpected(page_errors::body_not_json_message(value.error().detail));
    return InvokeBody(std::move(*value));
}

std::expected<InvokeBody, std::string> read_json_arguments(std::string_view text)
{
    return read_json_arguments(std::string(text));
}

std::expected<InvokeBody, std::string> read_base64_arguments(std::string_view text)
{
    std::vector<std::uint8_t> raw(base64::decoded_capacity(text.size()));
    auto decoded = base64::decode_into(text, std::as_writable_bytes(std::span(raw)));
    if (!decoded)
        return std::unexpected(page_errors::bytes_not_base64_message());
    raw.resize(*decoded);
    return InvokeBody(std::move(raw));
}

std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::string&& body)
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

std::expected<InvokeBody, std::string> read_call_body(BodyKind kind, std::vector<std::uint8_t>&& body)
{
    if (kind == BodyKind::Bytes)
        return InvokeBody(std::move(body));
    return read_call_body(kind, std::string(body.begin(), body.end()));
}

}  // namespace vildra::ipc
