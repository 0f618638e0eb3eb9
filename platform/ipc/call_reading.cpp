// Reading calls off the POST carrier and the relay's messages.
#include "platform/ipc/call_reading.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/base64/decode.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/utf8/utf8.hpp"
#include "platform/ipc/ipc_protocol.hpp"

namespace vildra::ipc {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The media type of a Content-Type value, without parameters or blanks.
std::string_view media_type(std::string_view value)
{
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// Arguments as JSON; an empty body stands for no arguments at all.
std::optional<InvokeBody> json_body(std::string_view text)
{
    if (text.empty())
        return InvokeBody(nlohmann::json::object());
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return InvokeBody(std::move(value));
}

std::optional<std::int64_t> relay_id_of(const nlohmann::json& request)
{
    const auto found = request.find("id");
    if (found == request.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<std::int64_t>();
}

}  // namespace

std::string decode_command_key(std::string_view path)
{
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return utf8::replace_invalid_utf8(url::percent_decode(path));
}

std::string dropped_call_line(const DroppedCall& call)
{
    // The received text comes from a page: escape it so that it cannot forge further log lines.
    std::string shown = nlohmann::json(utf8::replace_invalid_utf8(call.received_key)).dump();
    return "vildra: a command call with a wrong invoke key was dropped; key received: " + shown;
}

CallReading read_post_call(const PostRequest& request, std::string_view expected_key)
{
    if (equals_ignoring_case(request.method, "OPTIONS"))
        return Preflight{};
    if (!request.origin)
        return RefusedCall{"the command call has no Origin header", std::nullopt};
    if (!utf8::is_valid_utf8(*request.origin))
        return RefusedCall{"the command call's Origin header is not text", std::nullopt};
    auto page = url::Url::parse(*request.origin);
    if (!page)
        return RefusedCall{"the command call's Origin header is not a URL: " + std::string(*request.origin), std::nullopt};
    if (!request.invoke_key || *request.invoke_key != expected_key)
        return DroppedCall{std::string(request.invoke_key.value_or(""))};
    if (!equals_ignoring_case(request.method, "POST"))
        return RefusedCall{"command calls must use the POST method", std::nullopt};

    const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    if (request.content_type && equals_ignoring_case(media_type(*request.content_type), kBytesContentType))
        return IpcCall{decode_command_key(request.path), std::move(*page),
                       InvokeBody(std::vector<std::uint8_t>(request.body.begin(), request.body.end())), std::nullopt};
    auto body = json_body(text);
    if (!body)
        return RefusedCall{"the command call's body is not JSON", std::nullopt};
    return IpcCall{decode_command_key(request.path), std::move(*page), std::move(*body), std::nullopt};
}

CallReading read_relay_message(std::string_view message, std::string_view expected_key,
                               std::optional<std::string_view> view_address)
{
    const auto outer = nlohmann::json::parse(message, nullptr, false);
    if (!outer.is_object() || !outer.contains("request") || !outer["request"].is_string())
        return DroppedCall{""};
    const auto request = nlohmann::json::parse(outer["request"].get<std::string>(), nullptr, false);
    if (!request.is_object())
        return DroppedCall{""};
    const auto key = request.find("key");
    const std::string received = key != request.end() && key->is_string() ? key->get<std::string>() : "";
    if (received != expected_key)
        return DroppedCall{received};
    const auto id = relay_id_of(request);
    if (!id)
        return DroppedCall{received};  // nothing could be answered to

    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string())
        return RefusedCall{"the command call names no command", id};

    // The relay reports its frame's address; the web view's own must name the same origin.
    const auto href = outer.find("href");
    std::optional<url::Url> page;
    if (href != outer.end() && href->is_string()) {
        if (auto parsed = url::Url::parse(href->get<std::string>()))
            page = std::move(*parsed);
    }
    std::optional<url::Url> view;
    if (view_address) {
        if (auto parsed = url::Url::parse(*view_address))
            view = std::move(*parsed);
    }
    if (!page || !view || page->origin() != view->origin() || page->origin() == "null")
        return RefusedCall{"the frame that sent the command call could not be established", id};

    InvokeBody body = nlohmann::json::object();
    if (const auto bytes = request.find("bytes"); bytes != request.end()) {
        if (!bytes->is_string())
            return RefusedCall{"the command call's bytes are not base64 text", id};
        auto decoded = base64::decode(bytes->get<std::string>());
        if (!decoded)
            return RefusedCall{"the command call's bytes are not base64 text", id};
        std::vector<std::uint8_t> raw(decoded->size());
        if (!raw.empty())
            std::memcpy(raw.data(), decoded->data(), raw.size());
        body = std::move(raw);
    } else if (const auto json = request.find("json"); json != request.end()) {
        body = *json;
    }
    return IpcCall{cmd->get<std::string>(), std::move(*page), std::move(body), id};
}

}  // namespace vildra::ipc
