// Tests of the URL opener's scope: the test settings' "opener" entry and small scopes built here.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/plugins/opener/opener_scope.hpp"

namespace {

using nlohmann::json;
using vildra::access::PluginScopeTable;
using vildra::access::ScopeLists;
using vildra::opener::opener_scope_admits;

// Checks opener_scope_admits against the plugin scopes built from an empty asset set and against
// small ScopeLists assembled inline. Each call passes the plugin scopes, a list of command scopes,
// an address and an optional application name, and expects a plain yes or no. Together the tests
// pin the rules: a deny entry from any scope outranks every allow, naming an application needs an
// allow entry whose "app" permits it, unreadable entries never widen what is admitted, and a table
// with no "opener" key admits nothing.
TEST(OpenerScope, ShippedScopeAdmitsMailTelephoneAndWebAddressesOnly)
{
    // The context is built from an empty asset set; every expectation below relies on its
    // plugin_scopes holding an opener entry.
    const auto context = vildra::config::make_application_context(vildra::config::make_empty_asset_set());
    const PluginScopeTable& scopes = context.access.plugin_scopes;
    struct Case {
        std::string_view address;
        bool admitted;
    };
    const Case cases[] = {
        {"mailto:someone@example.test", true},  {"mailto:", true},
        {"tel:+41 44 000 00 00", true},         {"http://example.test/a/b?c#d", true},
        {"https://vildra.test/", true},         {"https://", true},
        {"file:///etc/passwd", false},          {"ftp://files.example.test/x", false},
        {"javascript:alert(1)", false},         {"HTTPS://example.test/", false},
        {"Mailto:someone@example.test", false}, {" https://example.test/", false},
        {"https:/example.test", false},         {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // The empty braces are the command scopes, so only the plugin scope decides here.
        EXPECT_EQ(opener_scope_admits(scopes, {}, c.address), c.admitted);
    }
    // No entry names an application: only the default handler is admitted.
    EXPECT_FALSE(opener_scope_admits(scopes, {}, "https://example.test/", "firefox"));
}

TEST(OpenerScope, DenyEntriesComeFirstFromEveryScope)
{
    // Allow covers every https address, and deny carves one host out of it.
    const ScopeLists plugin{.allow = {json{{"url", "https://*"}}}, .deny = {json{{"url", "https://blocked.test/*"}}}};
    EXPECT_TRUE(opener_scope_admits(plugin, {}, "https://open.test/"));
    EXPECT_FALSE(opener_scope_admits(plugin, {}, "https://blocked.test/page"));

    const std::vector<ScopeLists> command = {
        ScopeLists{.allow = {json{{"url", "ftp://*"}}}, .deny = {json{{"url", "*private*"}}}}};
    EXPECT_TRUE(opener_scope_admits(plugin, command, "ftp://files.test/"));
    // The command scope's "*private*" deny refuses an address the plugin scope alone would admit,
    // so a deny from either scope wins over an allow from the other.
    EXPECT_FALSE(opener_scope_admits(plugin, command, "https://open.test/private/x"));
    EXPECT_FALSE(opener_scope_admits(plugin, command, "file:///tmp/x"));
}

TEST(OpenerScope, NamedApplications)
{
    const ScopeLists scope{.allow = {json{{"url", "https://a.test/*"}, {"app", "viewer"}},
                                     json{{"url", "https://b.test/*"}, {"app", true}}},
                           .deny = {}};
    EXPECT_TRUE(opener_scope_admits(scope, {}, "https://a.test/x", "viewer"));
    EXPECT_FALSE(opener_scope_admits(scope, {}, "https://a.test/x", "other"));
    EXPECT_FALSE(opener_scope_admits(scope, {}, "https://a.test/x"));
    EXPECT_TRUE(opener_scope_admits(scope, {}, "https://b.test/x", "other"));
    EXPECT_TRUE(opener_scope_admits(scope, {}, "https://b.test/x"));
}

// A deny entry with no "url" refuses an address that the "*" allow would admit. Allow entries with
// an unreadable pattern, a bare string or a numeric url admit nothing, and "[https" is not even
// taken as a literal match for itself.
TEST(OpenerScope, UnreadableEntriesFailClosed)
{
    const ScopeLists bad_deny{.allow = {json{{"url", "*"}}}, .deny = {json{{"path", "x"}}}};
    EXPECT_FALSE(opener_scope_admits(bad_deny, {}, "https://a.test/"));
    const ScopeLists bad_allow{.allow = {json{{"url", "[https"}}, json("https://*"), json{{"url", 3}}}, .deny = {}};
    EXPECT_FALSE(opener_scope_admits(bad_allow, {}, "https://a.test/"));
    EXPECT_FALSE(opener_scope_admits(bad_allow, {}, "[https"));
}

TEST(OpenerScope, TableWithoutAnOpenerEntryAdmitsNothing)
{
    PluginScopeTable table;
    // A "*" pattern stored under another plugin's key never reaches the opener.
    table["updater"] = ScopeLists{.allow = {json{{"url", "*"}}}, .deny = {}};
    EXPECT_FALSE(opener_scope_admits(table, {}, "https://a.test/"));
}

}  // namespace
