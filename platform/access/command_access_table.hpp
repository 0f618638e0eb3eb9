// The resolved command permission table: which page, in which window, may call which native command.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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
    std::vector<glob::GlobPattern> window_patterns;   // against the label of the web view's window
    std::vector<glob::GlobPattern> webview_patterns;  // against the web view's own label
    std::optional<std::uint64_t> scope_ref;           // into CommandAccessTable::command_scopes
};

struct ScopeLists {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// Scope entries by plugin name; a plugin applies its entry to its own page commands.
using PluginScopeTable = std::map<std::string, ScopeLists, std::less<>>;
// Grants by command key, keys in byte order.
using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// A store of scope values the dispatcher decodes at run time, guarded by its own lock.
class ScopeCache {
public:
    ScopeCache() = default;
    ScopeCache(ScopeCache&& other) noexcept
    {
        const std::lock_guard lock(other.m_mutex);
        m_values = std::move(other.m_values);
    }
    ScopeCache& operator=(ScopeCache&& other) noexcept
    {
        if (this != &other) {
            const std::scoped_lock lock(m_mutex, other.m_mutex);
            m_values = std::move(other.m_values);
        }
        return *this;
    }

    // The values stored so far, copied under the lock.
    std::vector<nlohmann::json> values() const
    {
        const std::lock_guard lock(m_mutex);
        return m_values;
    }
    void add(nlohmann::json value)
    {
        const std::lock_guard lock(m_mutex);
        m_values.push_back(std::move(value));
    }

private:
    mutable std::mutex m_mutex;
    std::vector<nlohmann::json> m_values;
};

struct ScopeCaches {
    ScopeCache plugin_scopes;
    std::map<std::uint64_t, ScopeCache> command_scopes;  // one store per key of command_scopes
};

struct CommandAccessTable {
    PermissionCatalog catalog;
    CommandGrants allowed;
    CommandGrants denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    PluginScopeTable plugin_scopes;
    ScopeCaches scope_caches;
    // Whether the application's own commands (keys without "plugin:") are checked from local pages too.
    bool check_app_commands = true;
};

}  // namespace vildra::access
