// The permission catalogue: every plugin's permission manifest, from which the command table is resolved.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vildra::access {

// One permission: the commands it allows or denies, and the scope entries it carries.
struct PermissionEntry {
    std::string identifier;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
    std::optional<std::string> description;
    // An absent list differs from an empty one.
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

// A named group of permissions. Members keep the order they were given in: it is part of the data.
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, PermissionEntry, std::less<>> permissions;
    std::map<std::string, PermissionGroup, std::less<>> groups;
    std::optional<nlohmann::json> scope_schema;

    // The permission of that identifier, or nullptr.
    const PermissionEntry* find_permission(std::string_view identifier) const;
};

// Manifests by key, in byte order of the keys.
struct PermissionCatalog {
    std::map<std::string, PermissionManifest, std::less<>> manifests;

    // The manifest of that key, or nullptr.
    const PermissionManifest* find(std::string_view key) const;
    // The default set that a reference such as "core:app:default" names, or nullptr when the manifest
    // does not exist or has no default set.
    const PermissionGroup* find_default_set(std::string_view reference) const;
};

}  // namespace vildra::access
