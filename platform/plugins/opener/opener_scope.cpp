// Applies the URL opener's scope entries to an address a page asks to have opened.
#include "platform/plugins/opener/opener_scope.hpp"

#include "platform/base/glob/glob_pattern.hpp"

namespace vildra::opener {

namespace {

// Keeping Unreadable apart from DoesNotMatch lets deny_by and allowed_by treat a malformed entry
// in opposite ways.
enum class EntryMatch { Matches, DoesNotMatch, Unreadable };

// Unreadable when the entry is not an object, has no string "url", or its glob does not compile;
// only a compiled pattern can decide Matches or DoesNotMatch.
EntryMatch url_matches(const nlohmann::json& entry, std::string_view address)
{
    if (!entry.is_object())
        return EntryMatch::Unreadable;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string())
        return EntryMatch::Unreadable;
    const auto pattern = glob::GlobPattern::compile(url->get_ref<const std::string&>());
    if (!pattern)
        return EntryMatch::Unreadable;
    return pattern->matches(address) ? EntryMatch::Matches : EntryMatch::DoesNotMatch;
}

// A boolean "app" ignores `application`: true admits both the default handler and any named one,
// false admits neither. Any other JSON type refuses.
bool application_admitted(const nlohmann::json& entry, std::optional<std::string_view> application)
{
    const auto app = entry.find("app");
    if (app == entry.end())
        return !application.has_value();
    if (app->is_boolean())
        return app->get<bool>();
    if (app->is_string())
        return application.has_value() && *application == app->get_ref<const std::string&>();
    return false;
}

bool denied_by(const std::vector<nlohmann::json>& entries, std::string_view address)
{
    // Here Unreadable counts as a match, so one malformed entry makes the whole list deny.
    for (const auto& entry : entries) {
        if (url_matches(entry, address) != EntryMatch::DoesNotMatch)
            return true;
    }
    return false;
}

bool allowed_by(const std::vector<nlohmann::json>& entries, std::string_view address,
                std::optional<std::string_view> application)
{
    for (const auto& entry : entries) {
        // The application check runs only after a Matches, so `entry` is known to be an object by
        // then.
        if (url_matches(entry, address) == EntryMatch::Matches && application_admitted(entry, application))
            return true;
    }
    return false;
}

}  // namespace

bool opener_scope_admits(const access::ScopeLists& plugin_scope, std::span<const access::ScopeLists> command_scopes,
                         std::string_view address, std::optional<std::string_view> application)
{
    // All deny lists are checked before any allow list, so a deny in one grant beats an allow in
    // another. With no entries anywhere, the result is false.
    if (denied_by(plugin_scope.deny, address))
        return false;
    for (const auto& scope : command_scopes) {
        if (denied_by(scope.deny, address))
            return false;
    }
    if (allowed_by(plugin_scope.allow, address, application))
        return true;
    for (const auto& scope : command_scopes) {
        if (allowed_by(scope.allow, address, application))
            return true;
    }
    return false;
}

bool opener_scope_admits(const access::PluginScopeTable& plugin_scopes,
                         std::span<const access::ScopeLists> command_scopes, std::string_view address,
                         std::optional<std::string_view> application)
{
    // Stands in for an absent "opener" entry, so only the command scopes can then admit an
    // address.
    const access::ScopeLists none;
    const auto entry = plugin_scopes.find(kOpenerPluginName);
    return opener_scope_admits(entry == plugin_scopes.end() ? none : entry->second, command_scopes, address,
                               application);
}

}  // namespace vildra::opener
