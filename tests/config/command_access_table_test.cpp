// Tests of the permission catalogue and the command permission table that the test settings' context
// carries, and of the stop on a pattern that does not compile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_constants.hpp"
#include "config/application_context.hpp"
#include "config/command_access_table_builder.hpp"
#include "config/embedded_assets.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/fatal/named_thread.hpp"
#include "platform/base/glob/glob_pattern.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"

namespace {

using vildra::access::CommandAccessTable;
using vildra::access::LocalOrigin;
using vildra::access::PermissionCatalog;
using vildra::access::PermissionEntry;
using vildra::access::PermissionManifest;
using vildra::access::RemoteOrigin;
using vildra::app::ApplicationContext;

using Texts = std::vector<std::string>;

class AccessTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The context is built once for the whole suite from an empty asset set, so every test
        // reads the same access table; no test changes it.
        s_context = std::make_unique<ApplicationContext>(
            vildra::config::make_application_context(vildra::config::make_empty_asset_set()));
    }
    // Releasing the context here keeps it from outliving the suite, since it is a static that
    // would otherwise be destroyed only at program exit.
    static void TearDownTestSuite() { s_context.reset(); }
    static const CommandAccessTable& table() { return s_context->access; }
    static const PermissionCatalog& catalog() { return s_context->access.catalog; }
    // A missing key records a non-fatal failure that names it and then returns a static empty
    // manifest, so the caller gets a reference it can use and fails on its own checks instead of
    // dereferencing null.
    static const PermissionManifest& manifest(std::string_view key)
    {
        const PermissionManifest* found = catalog().find(key);
        EXPECT_NE(found, nullptr) << key;
        static const PermissionManifest kEmpty;
        return found != nullptr ? *found : kEmpty;
    }
    // Identifiers come out in the map's iteration order, so tests that compare them with an
    // ordered list also check that order.
    static Texts permission_ids(const PermissionManifest& m)
    {
        Texts ids;
        for (const auto& [id, entry] : m.permissions)
            ids.push_back(id);
        return ids;
    }

private:
    static inline std::unique_ptr<ApplicationContext> s_context;
};

// Byte order puts "__app-acl__" first because '_' (0x5F) sorts before 'c' (0x63), and "core"
// before "core:app" because a prefix sorts first. The listed counts add up to 348.
TEST_F(AccessTable, CatalogueIteratesTheFourteenKeysInByteOrderWithTheirCounts)
{
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"__app-acl__", 1},   {"core", 0},       {"core:app", 30},      {"core:event", 8},   {"core:image", 10},
        {"core:menu", 44},    {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24},   {"core:webview", 36},
        {"core:window", 156}, {"opener", 7},     {"updater", 8},        {"window-state", 6},
    };
    std::vector<std::pair<std::string, std::size_t>> actual;
    std::size_t total = 0;
    for (const auto& [key, m] : catalog().manifests) {
        actual.emplace_back(key, m.permissions.size());
        total += m.permissions.size();
        // No manifest carries permission groups or a scope schema, whatever its key.
        EXPECT_TRUE(m.groups.empty()) << key;
        EXPECT_FALSE(m.scope_schema.has_value()) << key;
    }
    EXPECT_EQ(actual, expected);
    // VILDRA_EXPECTED_PERMISSIONS comes from the build; the test passes only when it equals the
    // 348 that the list above adds up to.
    EXPECT_EQ(total, std::size_t{VILDRA_EXPECTED_PERMISSIONS});
}

TEST_F(AccessTable, CoreAppListsItsAllowPermissionsBeforeItsDenyOnesEachInByteOrder)
{
    const Texts ids = permission_ids(manifest("core:app"));
    ASSERT_EQ(ids.size(), 30u);
    // Fifteen commands give fifteen allow ids and fifteen deny ids, the thirty asserted above.
    // Every "allow-" sorts before every "deny-" because 'a' < 'd', and the commands are listed in
    // byte order so each half matches the map's order.
    const Texts commands = {"app-hide",
                            "app-show",
                            "bundle-type",
                            "default-window-icon",
                            "fetch-data-store-identifiers",
                            "identifier",
                            "name",
                            "register-listener",
                            "remove-data-store",
                            "remove-listener",
                            "set-app-theme",
                            "set-dock-visibility",
                            "supports-multiple-windows",
                            "uskel-version",
                            "version"};
    Texts expected;
    for (const auto& c : commands)
        expected.push_back("allow-" + c);
    for (const auto& c : commands)
        expected.push_back("deny-" + c);
    EXPECT_EQ(ids, expected);
}

// A default set keeps the order in which its members were declared, not the sorted order of the
// permission map.
TEST_F(AccessTable, DefaultSetsKeepTheirOwnOrder)
{
    const auto& app = manifest("core:app");
    ASSERT_TRUE(app.default_set.has_value());
    EXPECT_EQ(app.default_set->identifier, "default");
    EXPECT_EQ(app.default_set->description, "");
    EXPECT_EQ(app.default_set->members,
              (Texts{"allow-version", "allow-name", "allow-uskel-version", "allow-identifier", "allow-bundle-type",
                     "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}));
    // This fails if the members get sorted: "allow-version" comes before "allow-name", so the list
    // is not in byte order.
    EXPECT_FALSE(std::is_sorted(app.default_set->members.begin(), app.default_set->members.end()));

    const auto& opener = manifest("opener");
    ASSERT_TRUE(opener.default_set.has_value());
    EXPECT_EQ(opener.default_set->members, (Texts{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
    const auto& window_state = manifest("window-state");
    ASSERT_TRUE(window_state.default_set.has_value());
    EXPECT_EQ(window_state.default_set->members,
              (Texts{"allow-filename", "allow-restore-state", "allow-save-window-state"}));
}

// The core manifest grants nothing itself. Its default set only points, by "<key>:default", at the
// default sets of nine other manifests, and each reference must resolve to a set with members.
TEST_F(AccessTable, CoreHasNoPermissionsAndNineReferencesToCoreDefaultSets)
{
    const auto& core = manifest("core");
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_TRUE(core.default_set.has_value());
    const Texts expected = {"core:path:default",      "core:event:default", "core:window:default",
                            "core:webview:default",   "core:app:default",   "core:image:default",
                            "core:resources:default", "core:menu:default",  "core:tray:default"};
    EXPECT_EQ(core.default_set->members, expected);
    for (const auto& reference : expected) {
        const auto* set = catalog().find_default_set(reference);
        ASSERT_NE(set, nullptr) << reference;
        EXPECT_FALSE(set->members.empty()) << reference;
    }
}

// The app's own manifest has no default set, so even the ":default" form of its key finds nothing.
// Its one permission allows the bare command "save_download", with no plugin prefix.
TEST_F(AccessTable, AppManifestHasOnePermissionAndNoDefaultSet)
{
    const auto& app_acl = manifest("__app-acl__");
    EXPECT_FALSE(app_acl.default_set.has_value());
    EXPECT_EQ(catalog().find_default_set("__app-acl__:default"), nullptr);
    ASSERT_EQ(permission_ids(app_acl), Texts{"allow-save-download"});
    // The assert above proved there is exactly one id, so begin() is that entry.
    const PermissionEntry& entry = app_acl.permissions.begin()->second;
    EXPECT_EQ(entry.allow, Texts{"save_download"});
    EXPECT_TRUE(entry.deny.empty());
}

// Each lookup misses for a different reason: a permission that belongs to another manifest, a key
// that is not in the catalogue, "window" without its "core:" prefix, and a default-set reference
// without the ":default" suffix.
TEST_F(AccessTable, LookupsThatFindNothing)
{
    EXPECT_EQ(manifest("core:event").find_permission("allow-version"), nullptr);
    EXPECT_NE(manifest("core:app").find_permission("allow-version"), nullptr);
    EXPECT_EQ(catalog().find("core:clipboard"), nullptr);
    EXPECT_EQ(catalog().find("window"), nullptr);
    EXPECT_EQ(catalog().find_default_set("core:clipboard:default"), nullptr);
    EXPECT_EQ(catalog().find_default_set("core:app"), nullptr);
}

// Every permission but the opener's allow-default-urls names one command by its identifier.
TEST_F(AccessTable, EveryPermissionFollowsTheAllowDenyRuleBarOne)
{
    // The expected 347 is the 348 permissions of the catalogue less the skipped
    // allow-default-urls.
    std::size_t checked = 0;
    for (const auto& [key, m] : catalog().manifests) {
        for (const auto& [id, entry] : m.permissions) {
            SCOPED_TRACE(key + " " + id);
            EXPECT_EQ(entry.identifier, id);
            EXPECT_FALSE(entry.description.has_value());
            EXPECT_FALSE(entry.platforms.has_value());
            EXPECT_FALSE(entry.version.has_value());
            if (key == "opener" && id == "allow-default-urls")
                continue;
            EXPECT_FALSE(entry.scope_allow.has_value());
            EXPECT_FALSE(entry.scope_deny.has_value());
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            // The prefix is six characters for "allow-" and five for "deny-". For example,
            // "deny-open-url" becomes "open-url" and, after the replace below, "open_url".
            std::string command = id.substr(allow ? 6 : 5);
            std::replace(command.begin(), command.end(), '-', '_');
            // An allow id must list exactly its own command in allow and nothing in deny, and a
            // deny id the reverse.
            EXPECT_EQ(allow ? entry.allow : entry.deny, Texts{command});
            EXPECT_TRUE((allow ? entry.deny : entry.allow).empty());
            ++checked;
        }
    }
    EXPECT_EQ(checked, 347u);
}

// This is the one permission that grants no command: it only carries the four URL scope values.
// Its id also sorts first among the opener's ids.
TEST_F(AccessTable, OpenerDefaultUrlsCarriesFourScopeValuesAndNoDenyList)
{
    const PermissionEntry* entry = manifest("opener").find_permission("allow-default-urls");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->allow.empty());
    EXPECT_TRUE(entry->deny.empty());
    ASSERT_TRUE(entry->scope_allow.has_value());
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(*entry->scope_allow, expected);
    EXPECT_FALSE(entry->scope_deny.has_value());
    EXPECT_EQ(permission_ids(manifest("opener")),
              (Texts{"allow-default-urls", "allow-open-path", "allow-open-url", "allow-reveal-item-in-dir",
                     "deny-open-path", "deny-open-url", "deny-reveal-item-in-dir"}));
}

// Builds "plugin:<plugin>|<command>" for each listed command, then adds the bare "save_download".
// The plugins and commands are written in byte order, and 's' > 'p' puts "save_download" after
// every "plugin:" key, so the list matches the table's iteration order. The counts are
// 8+4+5+22+2+8+1+12+4+28 = 94, plus one, for 95.
Texts expected_keys()
{
    const std::vector<std::pair<std::string, Texts>> plugins = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "uskel_version", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                    "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    Texts keys;
    for (const auto& [plugin, commands] : plugins) {
        for (const auto& command : commands)
            keys.push_back("plugin:" + plugin + "|" + command);
    }
    keys.push_back("save_download");
    return keys;
}

TEST_F(AccessTable, AllowedHoldsTheNinetyFiveKeysInByteOrder)
{
    Texts keys;
    for (const auto& [key, grants] : table().allowed)
        keys.push_back(key);
    EXPECT_EQ(keys.size(), std::size_t{VILDRA_EXPECTED_KEYS});
    EXPECT_EQ(keys, expected_keys());
    EXPECT_EQ(keys.back(), "save_download");
    // Commands that the capability's grants do not reach are not keys, and the app manifest's
    // command is stored bare, never under a "plugin:" name.
    EXPECT_FALSE(table().allowed.contains("plugin:window|set_title"));
    EXPECT_FALSE(table().allowed.contains("plugin:__app-acl__|save_download"));
    EXPECT_FALSE(table().allowed.contains("plugin:updater|check"));
    EXPECT_FALSE(table().allowed.contains("plugin:opener|open_path"));
    // With no deny grants and no scoped commands, the denied map and both scope caches stay empty.
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().command_scopes.empty());
    EXPECT_TRUE(table().scope_caches.command_scopes.empty());
    EXPECT_TRUE(table().scope_caches.plugin_scopes.values().empty());
    EXPECT_TRUE(table().check_app_commands);
}

// The table's keys are what the capability's three grants resolve to through the catalogue.
TEST_F(AccessTable, KeysAreTheResolutionOfTheCapabilityThroughTheCatalogue)
{
    std::set<std::string> resolved;
    // A generic lambda cannot name itself, so it receives itself as `self` in order to recurse.
    // For "default" it walks the manifest's default set: a member ending in ":default" (eight
    // characters) refers to another manifest's set, for example "core:path:default" becomes
    // "core:path"; any other member is a permission id in the same manifest.
    auto grant = [&](auto&& self, const std::string& key, const std::string& id) -> void {
        const PermissionManifest& m = manifest(key);
        if (id == "default") {
            ASSERT_TRUE(m.default_set.has_value()) << key;
            for (const auto& member : m.default_set->members) {
                if (member.ends_with(":default"))
                    self(self, member.substr(0, member.size() - 8), "default");
                else
                    self(self, key, member);
            }
            return;
        }
        const PermissionEntry* entry = m.find_permission(id);
        ASSERT_NE(entry, nullptr) << key << " " << id;
        // Dropping "core:" (five characters) turns a key such as "core:window" into the plugin
        // name "window"; other keys such as "opener" are used as they are.
        const std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
        for (const auto& command : entry->allow)
            resolved.insert(key == "__app-acl__" ? command : "plugin:" + plugin + "|" + command);
        EXPECT_TRUE(entry->deny.empty());
    };
    // These are the three grants. The core default pulls in the nine core default sets. The
    // opener's default includes allow-default-urls, whose allow list is empty, so the opener adds
    // only open_url and reveal_item_in_dir.
    grant(grant, "core", "default");
    grant(grant, "opener", "default");
    grant(grant, "__app-acl__", "allow-save-download");
    std::set<std::string> keys;
    for (const auto& [key, grants] : table().allowed)
        keys.insert(key);
    EXPECT_EQ(keys, resolved);
}

TEST_F(AccessTable, EveryKeyCarriesTheThreeGrantsInOrder)
{
    for (const auto& [key, grants] : table().allowed) {
        SCOPED_TRACE(key);
        // VILDRA_EXPECTED_GRANTS comes from the build. The indexed checks below read grants 0 to
        // 2, in this order: the local origin, then the exact host, then its wildcard subdomains.
        ASSERT_EQ(grants.size(), std::size_t{VILDRA_EXPECTED_GRANTS});
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin));
        ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(grants[1].origin));
        ASSERT_TRUE(std::holds_alternative<RemoteOrigin>(grants[2].origin));
        EXPECT_EQ(std::get<RemoteOrigin>(grants[1].origin).pattern_text, "https://vildra.test");
        EXPECT_EQ(std::get<RemoteOrigin>(grants[2].origin).pattern_text, "https://*.vildra.test");
        for (const auto& grant : grants) {
            ASSERT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_EQ(grant.window_patterns[0].text(), "main");
            EXPECT_TRUE(grant.webview_patterns.empty());
            EXPECT_FALSE(grant.scope_ref.has_value());
        }
    }
}

// Every grant compiled its own patterns: 285 globs and 190 URL patterns, none shared between keys.
TEST_F(AccessTable, EveryGrantHasItsOwnCompiledPatterns)
{
    // With 95 keys, three grants each and one window pattern per grant, there are 285 globs. The
    // two remote grants per key give 190 URL patterns. Counting distinct addresses shows that no
    // key's grant shares a compiled object with another's.
    std::set<const void*> url_patterns;
    std::set<const void*> globs;
    for (const auto& [key, grants] : table().allowed) {
        for (const auto& grant : grants) {
            for (const auto& glob : grant.window_patterns)
                globs.insert(&glob);
            if (const auto* remote = std::get_if<RemoteOrigin>(&grant.origin)) {
                ASSERT_NE(remote->pattern, nullptr);
                url_patterns.insert(remote->pattern.get());
            }
        }
    }
    EXPECT_EQ(globs.size(), 285u);
    EXPECT_EQ(url_patterns.size(), 190u);
}

// The opener's default-urls permission is the only one with scope values, so it is the only plugin
// entry, holding the same four values.
TEST_F(AccessTable, PluginScopesHoldTheOpenerEntryOnly)
{
    ASSERT_EQ(table().plugin_scopes.size(), 1u);
    const auto& [plugin, lists] = *table().plugin_scopes.begin();
    EXPECT_EQ(plugin, "opener");
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(lists.allow, expected);
    EXPECT_TRUE(lists.deny.empty());
}

// ---- a pattern that does not compile stops the building of the context

using vildra::config::AccessConstants;
using vildra::config::CommandKeyConstant;
using vildra::config::GrantConstant;

constexpr std::string_view kMain[] = {"main"};
// "[main" is a glob that GlobPattern::compile rejects, as the second death test asserts before
// relying on it.
constexpr std::string_view kBadGlob[] = {"[main"};

// Builds the tail that a fatal report must contain: the unexpected-error message, ": ", then the
// compile error's own text.
std::string fatal_report_tail(std::string_view description)
{
    return std::string(vildra::fatal::kUnexpectedErrorMessage) + ": " + std::string(description);
}

TEST(AccessTableFailureDeathTest, RemotePatternThatDoesNotCompileStopsWithItsDescription)
{
    static constexpr GrantConstant grants[] = {{false, "https://exa mple.test", kMain, {}}};
    static constexpr CommandKeyConstant keys[] = {{"plugin:app|name", grants}};
    const AccessConstants constants{
        .manifests = {}, .allowed = keys, .denied = {}, .plugin_scopes = {}, .check_app_commands = true};
    // The expected description is taken from compile_origin_pattern itself rather than written
    // out, and the assert confirms the text really fails to compile.
    auto error = vildra::url_pattern::compile_origin_pattern("https://exa mple.test");
    ASSERT_FALSE(error.has_value());
    // The location is captured here and passed to the builder. The report must contain
    // ":<line>:<column>" of this line followed by a newline, which shows that the builder reports
    // the location it was given.
    const auto where = std::source_location::current();
    const std::string location = ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()) + "\n";
    // The "threadsafe" style runs the death statement in a freshly re-executed test binary instead
    // of a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vildra::config::build_command_access_table(constants, where),
                ::testing::ExitedWithCode(vildra::fatal::kFatalExitStatus),
                ::testing::AllOf(::testing::HasSubstr(fatal_report_tail(error.error().description())),
                                 ::testing::HasSubstr(location)));
}

// Unlike the remote case, this one matches the glob error's message() and does not check the
// location.
TEST(AccessTableFailureDeathTest, LabelPatternThatDoesNotCompileStopsWithItsDescription)
{
    static constexpr GrantConstant grants[] = {{true, "", kBadGlob, {}}};
    static constexpr CommandKeyConstant keys[] = {{"save_download", grants}};
    const AccessConstants constants{
        .manifests = {}, .allowed = keys, .denied = {}, .plugin_scopes = {}, .check_app_commands = true};
    auto error = vildra::glob::GlobPattern::compile("[main");
    ASSERT_FALSE(error.has_value());
    const auto where = std::source_location::current();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(vildra::config::build_command_access_table(constants, where),
                ::testing::ExitedWithCode(vildra::fatal::kFatalExitStatus),
                ::testing::HasSubstr(fatal_report_tail(error.error().message())));
}

// This is not a death test. The build runs on a named thread with an 8 MiB (8 * 1024 * 1024 bytes)
// stack, and the failing pattern must end only that thread's body, reported as BodyFailed, while
// the test process goes on.
TEST(AccessTableFailure, PatternThatDoesNotCompileFailsOnlyTheContextThread)
{
    // The bad glob sits in the last list of the grant this time, while the window list is the
    // valid "main".
    static constexpr GrantConstant grants[] = {{true, "", kMain, kBadGlob}};
    static constexpr CommandKeyConstant keys[] = {{"save_download", grants}};
    // The lambda captures nothing; `keys` is a static constexpr array, so the body can use it
    // without a capture.
    auto result = vildra::fatal::run_on_named_thread("acl-fail-test", 8 * 1024 * 1024, [] {
        const AccessConstants constants{
            .manifests = {}, .allowed = keys, .denied = {}, .plugin_scopes = {}, .check_app_commands = true};
        return vildra::config::build_command_access_table(constants, std::source_location::current()).allowed.size();
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, vildra::fatal::ThreadErrorCode::BodyFailed);
}

}  // namespace
