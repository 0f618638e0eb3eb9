// The texts a page's command call is rejected with when the platform itself refuses it: refused by the
// command table, no such plugin or command, arguments that cannot be read, a call or body that cannot
// be read.
// They live together so that every layer that refuses a call (access, ipc, app) words it one way.
#pragma once

#include <string>
#include <string_view>

namespace vildra::page_errors {

// The command table gives the call no grant: "Command KEY not allowed by ACL".
std::string not_allowed_message(std::string_view key);
// The call names a plugin the application does not have: "plugin NAME not found".
std::string plugin_not_found_message(std::string_view plugin);
// Neither a plugin nor the application's handler knows the command: "Command KEY not found".
std::string command_not_found_message(std::string_view key);

// An argument of `command` that cannot be read: "invalid args `KEY` for command `COMMAND`: REASON",
// with one of the reasons below.
std::string invalid_argument_message(std::string_view command, std::string_view key, std::string_view reason);
// The argument object has no `key`.
std::string missing_key_reason(std::string_view command, std::string_view key);
// The value is not a string; `description` names the value met ("null", "boolean `true`", "map", ...).
std::string not_a_string_reason(std::string_view description);
// The page sent raw bytes where an argument object was wanted.
std::string bytes_payload_reason(std::string_view command, std::string_view key);

// The call's carrier does not make a command call: no Origin header, one that is not text or not a
// URL (`origin` is the header as sent), another method than POST, a relayed call without a command, a
// relayed call whose frame is not the web view's page.
std::string no_origin_message();
std::string origin_not_text_message();
std::string origin_not_url_message(std::string_view origin);
std::string not_post_message();
std::string no_command_message();
std::string frame_unknown_message();

// The call's body is not JSON; `detail` is the JSON reader's description of why.
std::string body_not_json_message(std::string_view detail);
// The call's raw bytes came as text that is not base64.
std::string bytes_not_base64_message();

}  // namespace vildra::page_errors
