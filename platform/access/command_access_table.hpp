// The resolved command permission table: which page, in which window, may call which native command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access/permission_catalog.hpp"
#include "platform/base/glob/glob_pattern.hpp"
#include "platform/base/url_pattern/url_pattern.hpp"

namespace vildra::access {

// The application's own pages.
struct LocalOrigin {
    friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};

// Pages whose whole address the compiled pattern matches. Copies share the immutable pattern.
struct RemoteOrigin {
    std::string pattern_text;
    std::shared_ptr<const url_pattern::UrlPattern> pattern;
};

using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandGrant {
    OriginRule origin;
    std::vector<glob::GlobPattern> window_patterns;
    std::vector<glob::GlobPattern> webview_patterns;
    std::optional<std::uint64_t> scope_ref;
};

struct ScopeLists {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

using PluginScopeTable = std::map<std::string, ScopeLists>;
using CommandGrants = std::map<std::string, std::vector<CommandGrant>>;

// A store of scope values the dispatcher decodes at run time, guarded by its own lock.
class ScopeCache {
public:
    ScopeCache() = default;
    ScopeCache(ScopeCache&&) noexcept {}
    ScopeCache& operator=(ScopeCache&&) noexcept { return *this; }

private:
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_values;
};

struct ScopeCaches {
    ScopeCache plugin_scopes;
    std::map<std::uint64_t, ScopeCache> command_scopes;
};

struct CommandAccessTable {
    PermissionCatalog catalog;
    CommandGrants allowed;
    CommandGrants denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    PluginScopeTable plugin_scopes;
    ScopeCaches scope_caches;
    bool check_app_commands = true;
};

}  // namespace vildra::access
