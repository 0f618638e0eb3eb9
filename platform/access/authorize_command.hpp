// The match rule: whether a page's command call is admitted by the command permission table.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/command_access_table.hpp"
#include "platform/access/origin_class.hpp"
#include "platform/base/page_errors/page_error_texts.hpp"
#include "platform/base/url/url.hpp"

namespace vildra::access {

// The prefix of every plugin command's key.
inline constexpr std::string_view kPluginKeyPrefix = "plugin:";

struct CallingPage {
    OriginClass origin_class = OriginClass::Remote;
    // The page's address; none matches no remote pattern. Borrowed for the call.
    const url::Url* address = nullptr;
};

struct CommandCall {
    std::string_view key;  // as sent: looked up whole, nothing trimmed or folded
    CallingPage page;
    std::string_view webview_label;
    std::string_view window_label;
};

enum class AccessErrorCode {
    NotAllowed,  // the check applies and no grant covers the call
};

struct AccessError {
    AccessErrorCode code = AccessErrorCode::NotAllowed;
    std::string detail;  // the text the page's invoke call fails with

    std::string message() const { return detail; }
};

// The text of a refused call: "Command " + key + " not allowed by ACL".
using page_errors::not_allowed_message;

// Applies the table to one call. A key in `denied` whose grant's origin covers the page gives no
// grant; otherwise the key's grants in `allowed` that pass the origin test and then the label test
// (web-view patterns, failing that window patterns) are collected in table order. The check applies
// to plugin commands, to every call from a remote page, and to the application's own commands from a
// local page when check_app_commands is set; a checked call without a grant is refused. An unchecked
// call is admitted with whatever grants were collected.
[[nodiscard]] std::expected<std::vector<CommandGrant>, AccessError> authorize_command(const CommandAccessTable& table,
                                                                                      const CommandCall& call);

// Whether one grant covers the call: its origin rule matches the page and a label pattern matches.
bool grant_covers(const CommandGrant& grant, const CommandCall& call);

}  // namespace vildra::access
