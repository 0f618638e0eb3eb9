// The permission catalogue: every plugin's permission manifest, from which the command table is resolved.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vildra::access {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    std::vector<nlohmann::json> scope_allow;
    std::vector<nlohmann::json> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct DefaultPermissionSet {
    std::optional<std::string> description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<DefaultPermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
};

struct PermissionCatalog {
    std::map<std::string, PermissionManifest> manifests;
};

}  // namespace vildra::access
