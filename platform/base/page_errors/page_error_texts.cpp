// The texts a page's command call is rejected with when the platform itself refuses it.
#include "platform/base/page_errors/page_error_texts.hpp"

#include <initializer_list>

namespace vildra::page_errors {

namespace {

// Concatenates the parts in order, so each message below is assembled with one append per piece;
// an empty list gives an empty string. For example, not_allowed_message("x") gives "Command x not
// allowed by ACL".
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string text;
    // Each part is a string_view taken by value, so only the final string holds a copy of the
    // text.
    for (const auto part : parts)
        text += part;
    return text;
}

}  // namespace

std::string not_allowed_message(std::string_view key) { return joined({"Command ", key, " not allowed by ACL"}); }

std::string plugin_not_found_message(std::string_view plugin) { return joined({"plugin ", plugin, " not found"}); }

std::string command_not_found_message(std::string_view key) { return joined({"Command ", key, " not found"}); }

// The key is printed before the command, the reverse of the parameter order: ("open", "path", "r")
// gives "invalid args `path` for command `open`: r".
std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason)
{
    return joined({"invalid args `", key, "` for command `", command, "`: ", reason});
}

// Fills the reason slot of invalid_argument_message, so the command name appears twice in the
// finished text.
std::string missing_key_reason(std::string_view command, std::string_view key)
{
    return joined({"command ", command, " missing required key ", key});
}

std::string not_a_string_reason(std::string_view description)
{
    return joined({"invalid type: ", description, ", expected a string"});
}

std::string bytes_payload_reason(std::string_view command, std::string_view key)
{
    return joined({"command ", command, " expected a value for key ", key, " but the IPC call used a bytes payload"});
}

// The messages without parameters are fixed literals, each converted to a std::string on return.
std::string no_origin_message() { return "the command call has no Origin header"; }

std::string origin_not_text_message() { return "the command call's Origin header is not text"; }

std::string origin_not_url_message(std::string_view origin)
{
    return joined({"the command call's Origin header is not a URL: ", origin});
}

std::string not_post_message() { return "command calls must use the POST method"; }

std::string no_command_message() { return "the command call names no command"; }

std::string frame_unknown_message() { return "the frame that sent the command call could not be established"; }

// `detail` is appended unchanged after the colon, so any byte offset it carries reaches the page
// as is.
std::string body_not_json_message(std::string_view detail)
{
    return joined({"the command call's body is not JSON: ", detail});
}

std::string bytes_not_base64_message() { return "the command call's bytes are not base64 text"; }

}  // namespace vildra::page_errors
