// Builds the permission catalogue and the command permission table from their build-time constants.
#pragma once

#include <source_location>

#include "config/access_constants.hpp"
#include "platform/access/command_access_table.hpp"

namespace vildra::config {

// The catalogue: each manifest, its permissions inserted one by one in their built order, its default
// set ("default", description ""), no further groups and no scope schema. Scope values that do not
// decode stop the calling thread with the fatal-error report at `where`.
access::PermissionCatalog build_permission_catalog(const AccessConstants& constants, std::source_location where);

// The table: the catalogue, then every allowed and denied key in key order with its grants, each grant
// compiling its own label globs and remote URL pattern; then the plugin scopes, one empty cache per
// command-scope key and one for the plugin scopes, and check_app_commands. A pattern that does not
// compile stops the calling thread with the fatal-error report at `where`.
access::CommandAccessTable build_command_access_table(const AccessConstants& constants, std::source_location where);

}  // namespace vildra::config
