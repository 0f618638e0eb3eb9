// The URL opener's scope: which addresses a page may have opened, and with which application.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/access/command_access_table.hpp"

namespace vildra::opener {

// The plugin whose scope entry open_url applies.
inline constexpr std::string_view kOpenerPluginName = "opener";

// Whether `address` may be opened, with `application` or (when none) the system's default handler.
// Entries are JSON objects whose "url" is a glob over the whole address text (case-sensitive, "*"
// spanning "/"); an entry may name an "app" (a text for that application, true for any). Deny entries
// of the plugin scope and the command scopes are tried first, then the allow entries; an allow entry
// that names no application admits the default handler only. A deny entry that cannot be read refuses
// every address, an allow entry that cannot be read admits none.
bool opener_scope_admits(const access::ScopeLists& plugin_scope, std::span<const access::ScopeLists> command_scopes,
                         std::string_view address, std::optional<std::string_view> application = std::nullopt);

// The same against the table's "opener" entry (none: nothing is admitted).
bool opener_scope_admits(const access::PluginScopeTable& plugin_scopes,
                         std::span<const access::ScopeLists> command_scopes, std::string_view address,
                         std::optional<std::string_view> application = std::nullopt);

}  // namespace vildra::opener
