// A process environment answered from a table, for the folder rules' and the proxy choice's tests.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/base/environment/environment.hpp"

namespace vildra::testing {

using Variables = std::map<std::string, std::string>;

// Variables from a table; `database_home` is the user database's entry for the user (none: no entry).
inline environment::Environment table_environment(Variables variables,
                                                  std::optional<std::string> database_home = std::nullopt)
{
    return environment::Environment{
        .variable = [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        },
        .user_database_home = [database_home] { return database_home; },
    };
}

}  // namespace vildra::testing
