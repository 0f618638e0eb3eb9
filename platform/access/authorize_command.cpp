// The match rule by which the platform admits or refuses a page's command call.
#include "platform/access/authorize_command.hpp"

#include <algorithm>

namespace vildra::access {

namespace {

// How an origin rule answers for a page. A pattern whose expression ran past the engine's limits gives no
// answer; each caller takes the side that admits nothing: an allow rule does not cover the page, a deny rule does.
enum class OriginMatch { No, Yes, Unknown };

OriginMatch origin_matches(const OriginRule& rule, const CallingPage& page)
{
    if (std::holds_alternative<LocalOrigin>(rule))
        return page.origin_class == OriginClass::Local ? OriginMatch::Yes : OriginMatch::No;
    if (page.origin_class != OriginClass::Remote || page.address == nullptr)
        return OriginMatch::No;
    const auto& remote = std::get<RemoteOrigin>(rule);
    if (remote.pattern == nullptr)
        return OriginMatch::No;
    const auto matched = remote.pattern->test(*page.address);
    if (!matched)
        return OriginMatch::Unknown;
    return *matched ? OriginMatch::Yes : OriginMatch::No;
}

bool any_matches(const std::vector<glob::GlobPattern>& patterns, std::string_view label)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const glob::GlobPattern& pattern) { return pattern.matches(label); });
}

}  // namespace

bool grant_covers(const CommandGrant& grant, const CommandCall& call)
{
    if (origin_matches(grant.origin, call.page) != OriginMatch::Yes)
        return false;
    return any_matches(grant.webview_patterns, call.webview_label) ||
           any_matches(grant.window_patterns, call.window_label);
}

[[nodiscard]] std::expected<std::vector<CommandGrant>, AccessError> authorize_command(const CommandAccessTable& table,
                                                                                      const CommandCall& call)
{
    std::vector<CommandGrant> collected;
    bool denied = false;
    if (const auto entry = table.denied.find(call.key); entry != table.denied.end()) {
        denied = std::any_of(entry->second.begin(), entry->second.end(), [&call](const CommandGrant& grant) {
            return origin_matches(grant.origin, call.page) != OriginMatch::No;
        });
    }
    if (!denied) {
        if (const auto entry = table.allowed.find(call.key); entry != table.allowed.end()) {
            for (const CommandGrant& grant : entry->second) {
                if (grant_covers(grant, call))
                    collected.push_back(grant);
            }
        }
    }

    const bool checked = call.key.starts_with(kPluginKeyPrefix) || call.page.origin_class == OriginClass::Remote ||
                         table.check_app_commands;
    if (checked && collected.empty())
        return std::unexpected(AccessError{AccessErrorCode::NotAllowed, not_allowed_message(call.key)});
    return collected;
}

}  // namespace vildra::access
