// Lookups in the permission catalogue.
#include "platform/access/permission_catalog.hpp"

namespace vildra::access {

namespace {
constexpr std::string_view kDefaultSetSuffix = ":default";
}

const PermissionEntry* PermissionManifest::find_permission(std::string_view identifier) const
{
    const auto found = permissions.find(identifier);
    // The pointer refers into the map and stays valid until that entry is erased or the catalogue
    // is destroyed.
    return found == permissions.end() ? nullptr : &found->second;
}

const PermissionManifest* PermissionCatalog::find(std::string_view key) const
{
    const auto found = manifests.find(key);
    return found == manifests.end() ? nullptr : &found->second;
}

const PermissionGroup* PermissionCatalog::find_default_set(std::string_view reference) const
{
    // Only references ending in ":default" can name a default set; any other reference gets
    // nullptr without a lookup.
    if (!reference.ends_with(kDefaultSetSuffix))
        return nullptr;
    // The suffix is cut off to find the manifest: "core:app:default" looks up the key "core:app".
    const PermissionManifest* manifest = find(reference.substr(0, reference.size() - kDefaultSetSuffix.size()));
    if (manifest == nullptr || !manifest->default_set)
        return nullptr;
    return &*manifest->default_set;
}

}  // namespace vildra::access
