// Reading one named string argument out of a page command's body, with the page-facing failure texts.
#include "platform/ipc/command_arguments.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <variant>

#include "platform/base/page_errors/page_error_texts.hpp"

namespace vildra::ipc {

namespace {

ArgumentError fail(std::string_view command, std::string_view key, std::string_view reason)
{
    return ArgumentError{page_errors::invalid_argument_message(command, key, reason)};
}

// A float in plain decimal notation with the fewest digits that read back as the same value, and
// always with a decimal point, so that 2.0 is told apart from the integer 2.
std::string float_text(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The longest fixed form of a double (about 1.8e308) needs 309 digits, a sign and a point.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// What a value of the wrong type is called in the "invalid type" reason.
std::string describe(const nlohmann::json& value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        return "null";
    case Type::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string:
        return "string";
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
        return "byte array";
    }
    return "unknown value";
}

// The value under `key`, nullptr when the body is JSON without that key (a body that is no object has
// no keys), or the error for a bytes body.
[[nodiscard]] std::expected<const nlohmann::json*, ArgumentError> find_value(std::string_view command,
                                                                             const InvokeBody& body,
                                                                             std::string_view key)
{
    if (std::holds_alternative<std::vector<std::uint8_t>>(body)) {
        return std::unexpected(fail(command, key, page_errors::bytes_payload_reason(command, key)));
    }
    const auto& json = std::get<nlohmann::json>(body);
    if (!json.is_object())
        return nullptr;
    const auto found = json.find(key);
    if (found == json.end())
        return nullptr;
    return &*found;
}

// A string of the page's: JSON text, or canonical base64 text held decoded.
bool is_text(const nlohmann::json& value)
{
    return value.is_string() || (value.is_binary() && value.get_binary().subtype() == kDecodedBase64Subtype);
}

// The base64 text a decoded value came as (standard alphabet, padded).
std::string base64_text(const nlohmann::json::binary_t& bytes)
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (left > 1)
            group |= std::uint32_t{bytes[i + 1]} << 8;
        if (left > 2)
            group |= bytes[i + 2];
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

// The text of a value for which is_text holds.
std::string text_of(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : base64_text(value.get_binary());
}

ArgumentError wrong_type(std::string_view command, std::string_view key, const nlohmann::json& value)
{
    return fail(command, key, page_errors::not_a_string_reason(describe(value)));
}

}  // namespace

namespace {

// The value under `key` when it is a string, or the error the page receives.
[[nodiscard]] std::expected<const nlohmann::json*, ArgumentError> find_text(std::string_view command,
                                                                            const InvokeBody& body,
                                                                            std::string_view key)
{
    auto value = find_value(command, body, key);
    if (!value)
        return std::unexpected(value.error());
    if (!*value) {
        return std::unexpected(fail(command, key, page_errors::missing_key_reason(command, key)));
    }
    if (!is_text(**value))
        return std::unexpected(wrong_type(command, key, **value));
    return *value;
}

}  // namespace

[[nodiscard]] std::expected<std::string, ArgumentError> read_string_argument(std::string_view command,
                                                                             const InvokeBody& body,
                                                                             std::string_view key)
{
    auto value = find_text(command, body, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return text_of(**value);
}

[[nodiscard]] std::expected<Base64Argument, ArgumentError> read_base64_argument(std::string_view command,
                                                                                const InvokeBody& body,
                                                                                std::string_view key)
{
    auto value = find_text(command, body, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if ((*value)->is_string())
        return Base64Argument(std::string_view((*value)->get_ref<const std::string&>()));
    return Base64Argument(std::as_bytes(std::span((*value)->get_binary())));
}

std::expected<std::optional<std::string>, ArgumentError> read_optional_string_argument(std::string_view command,
                                                                                       const InvokeBody& body,
                                                                                       std::string_view key)
{
    auto value = find_value(command, body, key);
    if (!value)
        return std::unexpected(value.error());
    if (!*value || (*value)->is_null())
        return std::optional<std::string>();
    if (!is_text(**value))
        return std::unexpected(wrong_type(command, key, **value));
    return std::optional<std::string>(text_of(**value));
}

}  // namespace vildra::ipc
