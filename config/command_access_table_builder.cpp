// Builds the permission catalogue and the command permission table from their build-time constants.
#include "config/command_access_table_builder.hpp"

#include <string>
#include <utility>
#include <vector>

#include "config/checked_parse.hpp"

namespace vildra::config {

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> texts) { return {texts.begin(), texts.end()}; }

// Parses each scope text in order; the first text that is not valid JSON stops the building, so no
// partial list is ever returned.
std::vector<nlohmann::json> to_json(std::span<const std::string_view> texts, std::source_location where)
{
    std::vector<nlohmann::json> values;
    values.reserve(texts.size());
    for (const std::string_view text : texts)
        values.push_back(parse_json_or_stop(text, where));
    return values;
}

std::vector<glob::GlobPattern> compile_globs(std::span<const std::string_view> texts, std::source_location where)
{
    std::vector<glob::GlobPattern> patterns;
    patterns.reserve(texts.size());
    for (const std::string_view text : texts)
        patterns.push_back(compile_glob_or_stop(text, where));
    return patterns;
}

// A remote grant keeps the pattern's text beside its compiled form, while a local grant compiles
// nothing. Window and web-view globs are compiled in the order listed.
access::CommandGrant build_grant(const GrantConstant& constant, std::source_location where)
{
    access::CommandGrant grant;
    if (constant.local)
        grant.origin = access::LocalOrigin{};
    else
        grant.origin = access::RemoteOrigin{std::string(constant.remote_pattern),
                                            compile_origin_or_stop(constant.remote_pattern, where)};
    grant.window_patterns = compile_globs(constant.window_patterns, where);
    grant.webview_patterns = compile_globs(constant.webview_patterns, where);
    return grant;
}

access::CommandGrants build_grants(std::span<const CommandKeyConstant> keys, std::source_location where)
{
    access::CommandGrants map;
    for (const CommandKeyConstant& key : keys) {
        std::vector<access::CommandGrant> grants;
        grants.reserve(key.grants.size());
        for (const GrantConstant& grant : key.grants)
            grants.push_back(build_grant(grant, where));
        // The constants come in key order, so hinting at the end places each key after the one
        // before. A key already present keeps its first grants, since emplace_hint does not
        // replace an existing entry.
        map.emplace_hint(map.end(), std::string(key.key), std::move(grants));
    }
    return map;
}

}  // namespace

access::PermissionCatalog build_permission_catalog(const AccessConstants& constants, std::source_location where)
{
    access::PermissionCatalog catalog;
    for (const ManifestConstant& manifest_constant : constants.manifests) {
        access::PermissionManifest manifest;
        // The default set is filled in only when the manifest declares one; otherwise default_set
        // stays unset, so an absent set stays distinct from an empty one.
        if (manifest_constant.has_default_set)
            manifest.default_set = access::PermissionGroup{
                .identifier = "default", .description = "", .members = to_strings(manifest_constant.default_members)};
        for (const PermissionConstant& permission : manifest_constant.permissions) {
            access::PermissionEntry entry{
                .identifier = std::string(permission.identifier),
                .allow = to_strings(permission.allow),
                .deny = to_strings(permission.deny),
                .description = std::nullopt,
                .scope_allow = std::nullopt,
                .scope_deny = std::nullopt,
                .platforms = std::nullopt,
                .version = std::nullopt,
            };
            // The has_ flags keep an absent scope list as nullopt and an empty one as an empty
            // vector.
            if (permission.has_scope_allow)
                entry.scope_allow = to_json(permission.scope_allow, where);
            if (permission.has_scope_deny)
                entry.scope_deny = to_json(permission.scope_deny, where);
            // Entries are keyed by identifier, so a repeated identifier replaces the earlier
            // entry; the same holds for repeated manifest keys below.
            manifest.permissions.insert_or_assign(entry.identifier, std::move(entry));
        }
        catalog.manifests.insert_or_assign(std::string(manifest_constant.key), std::move(manifest));
    }
    return catalog;
}

access::CommandAccessTable build_command_access_table(const AccessConstants& constants, std::source_location where)
{
    access::CommandAccessTable table;
    // The catalogue is built first, so a bad scope JSON text stops the building before any grant
    // pattern compiles. The allowed grants are then compiled before the denied ones.
    table.catalog = build_permission_catalog(constants, where);
    table.allowed = build_grants(constants.allowed, where);
    table.denied = build_grants(constants.denied, where);
    for (const PluginScopeConstant& scope : constants.plugin_scopes) {
        // A repeated plugin name keeps only its last scope lists.
        table.plugin_scopes.insert_or_assign(
            std::string(scope.plugin),
            access::ScopeLists{.allow = to_json(scope.allow, where), .deny = to_json(scope.deny, where)});
    }
    // One store per command-scope key (the map keeps each key once, sorted), one for the plugin scopes.
    for (const auto& [scope_ref, lists] : table.command_scopes)
        table.scope_caches.command_scopes.try_emplace(scope_ref);
    table.check_app_commands = constants.check_app_commands;
    return table;
}

}  // namespace vildra::config
