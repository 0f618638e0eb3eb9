// The permission catalogue and the resolved command permission table as constants fixed at build time.
#pragma once

#include <span>
#include <string_view>

// The values are defined in a file that tools/access_table_generator writes for each configuration
// library from the permission manifests, the capability and the site domain.
namespace vildra::config {

struct PermissionConstant {
    std::string_view identifier;
    std::span<const std::string_view> allow;
    std::span<const std::string_view> deny;
    // Scope entries as JSON texts; a list that is absent differs from one that is empty.
    bool has_scope_allow = false;
    std::span<const std::string_view> scope_allow;
    bool has_scope_deny = false;
    std::span<const std::string_view> scope_deny;
};

struct ManifestConstant {
    std::string_view key;
    bool has_default_set = false;
    std::span<const std::string_view> default_members;
    // In the order the manifest is built; the catalogue sorts them.
    std::span<const PermissionConstant> permissions;
};

struct GrantConstant {
    bool local = false;               // the application's own pages; else remote_pattern applies
    std::string_view remote_pattern;  // a URL-pattern text
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
};

struct CommandKeyConstant {
    std::string_view key;
    std::span<const GrantConstant> grants;
};

struct PluginScopeConstant {
    std::string_view plugin;
    std::span<const std::string_view> allow;  // JSON texts
    std::span<const std::string_view> deny;
};

struct AccessConstants {
    std::span<const ManifestConstant> manifests;  // in key order
    std::span<const CommandKeyConstant> allowed;  // in key order
    std::span<const CommandKeyConstant> denied;   // in key order
    std::span<const PluginScopeConstant> plugin_scopes;
    bool check_app_commands = true;
};

extern const AccessConstants kAccessConstants;

}  // namespace vildra::config
