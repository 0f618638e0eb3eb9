// Tests of the match rule: the test settings' table (domain vildra.test) for the shipped grants, and
// small tables built here for what those grants leave untried (denied keys, web-view labels, the flag).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/access/authorize_command.hpp"
#include "platform/access/origin_class.hpp"
#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"

namespace {

using vildra::access::authorize_command;
using vildra::access::CallingPage;
using vildra::access::classify_origin;
using vildra::access::CommandAccessTable;
using vildra::access::CommandCall;
using vildra::access::CommandGrant;
using vildra::access::LocalOrigin;
using vildra::access::LocalOriginRules;
using vildra::access::OriginClass;
using vildra::access::RemoteOrigin;
using vildra::url::Url;

Url parse(std::string_view text)
{
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url ? *url : Url{};
}

// Which of the shipped grants admitted a call: 1 local, 2 the site, 3 its subdomains; empty: refused.
std::vector<int> grant_numbers(const std::vector<CommandGrant>& grants)
{
    std::vector<int> numbers;
    for (const auto& grant : grants) {
        if (std::holds_alternative<LocalOrigin>(grant.origin))
            numbers.push_back(1);
        else
            numbers.push_back(std::get<RemoteOrigin>(grant.origin).pattern_text.starts_with("https://*.") ? 3 : 2);
    }
    return numbers;
}

class ShippedTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_context = std::make_unique<vildra::app::ApplicationContext>(
            vildra::config::make_application_context(vildra::config::make_empty_asset_set()));
    }
    static void TearDownTestSuite() { s_context.reset(); }
    static const CommandAccessTable& table() { return s_context->access; }

    // The call from a page at `address` (classified with no frontend address and no custom scheme).
    [[nodiscard]] static std::expected<std::vector<CommandGrant>, vildra::access::AccessError> call(
        std::string_view key, std::string_view address, std::string_view window = "main",
        std::string_view webview = "main")
    {
        const Url page = parse(address);
        const CallingPage calling{classify_origin(page, LocalOriginRules{}), &page};
        return authorize_command(table(), CommandCall{key, calling, webview, window});
    }

private:
    static inline std::unique_ptr<vildra::app::ApplicationContext> s_context;
};

struct MatchCase {
    std::string_view address;
    std::string_view window;
    std::string_view key;
    std::vector<int> grants;  // empty: refused
};

TEST_F(ShippedTable, DecidesEachCase)
{
    const MatchCase cases[] = {
        // Path, query and fragment do not matter.
        {"https://vildra.test/a/b?x=1#y", "main", "plugin:window|title", {2}},
        {"https://vildra.test/", "main", "plugin:window|title", {2}},
        {"https://vildra.test", "main", "save_download", {2}},
        {"https://vildra.test:443/", "main", "save_download", {2}},
        // Another port, or http, is covered by no grant.
        {"https://vildra.test:8443/", "main", "plugin:window|title", {}},
        {"http://vildra.test/", "main", "plugin:window|title", {}},
        {"http://vildra.test/", "main", "save_download", {}},
        {"wss://vildra.test/", "main", "plugin:window|title", {}},
        // Subdomains at any depth by grant 3 only; the site's host by grant 2 only.
        {"https://a.vildra.test/", "main", "plugin:app|name", {3}},
        {"https://a.b.vildra.test/x?q#f", "main", "plugin:app|name", {3}},
        {"https://a.b.vildra.test:8443/", "main", "plugin:app|name", {}},
        // The domain with letters prepended, or appended to, is not the site.
        {"https://xvildra.test/", "main", "plugin:app|name", {}},
        {"https://vildra.test.evil.test/", "main", "plugin:app|name", {}},
        {"https://vildra.testx/", "main", "plugin:app|name", {}},
        // User information in front of the host matches anything.
        {"https://user:secret@vildra.test/", "main", "plugin:app|name", {2}},
        {"https://user@a.vildra.test/", "main", "plugin:app|name", {3}},
        // A window other than "main", whatever the origin; labels compare case-sensitively.
        {"https://vildra.test/", "other", "plugin:app|name", {}},
        {"https://vildra.test/", "Main", "plugin:app|name", {}},
        {"https://vildra.test/", "main2", "plugin:app|name", {}},
        {"vildra://localhost/", "other", "plugin:app|name", {}},
        // Keys are looked up whole and exactly.
        {"https://vildra.test/", "main", "plugin:window|title|x", {}},
        {"https://vildra.test/", "main", "plugin:window|set_title", {}},
        {"https://vildra.test/", "main", "plugin:save_download", {}},
        {"https://vildra.test/", "main", "plugin:window|title ", {}},
        {"https://vildra.test/", "main", "Plugin:window|title", {}},
        {"https://vildra.test/", "main", "plugin:updater|check", {}},
        {"https://vildra.test/", "main", "plugin:opener|open_path", {}},
        {"https://vildra.test/", "main", "", {}},
        {"https://vildra.test/", "main", "plugin:opener|open_url", {2}},
        // The application's own pages: by grant 1 only.
        {"vildra://localhost/", "main", "plugin:window|title", {1}},
        {"vildra://localhost:9000/index.html", "main", "save_download", {1}},
        {"vildra://other/", "main", "save_download", {}},
        {"https://localhost/", "main", "save_download", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " in " + std::string(c.window) + " calls " + std::string(c.key));
        const auto result = call(c.key, c.address, c.window);
        if (c.grants.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code, vildra::access::AccessErrorCode::NotAllowed);
            EXPECT_EQ(result.error().message(), "Command " + std::string(c.key) + " not allowed by ACL");
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message();
            EXPECT_EQ(grant_numbers(*result), c.grants);
        }
    }
}

TEST_F(ShippedTable, EveryKeyIsAdmittedFromTheSiteInMainAndRefusedElsewhere)
{
    for (const auto& [key, grants] : table().allowed) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(call(key, "https://vildra.test/chat").has_value());
        EXPECT_TRUE(call(key, "https://team.vildra.test/").has_value());
        EXPECT_TRUE(call(key, "vildra://localhost/").has_value());
        EXPECT_FALSE(call(key, "https://vildra.test/chat", "settings").has_value());
        EXPECT_FALSE(call(key, "https://example.test/").has_value());
    }
}

// The web view's own label plays no part: no grant has a web-view pattern.
TEST_F(ShippedTable, WebviewLabelPlaysNoPart)
{
    EXPECT_TRUE(call("plugin:app|name", "https://vildra.test/", "main", "anything").has_value());
    EXPECT_FALSE(call("plugin:app|name", "https://vildra.test/", "anything", "main").has_value());
}

TEST_F(ShippedTable, AdmittedGrantsShareTheTablesCompiledPattern)
{
    const auto result = call("plugin:app|name", "https://vildra.test/");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    const auto& table_grant = std::get<RemoteOrigin>(table().allowed.find("plugin:app|name")->second[1].origin);
    EXPECT_EQ(std::get<RemoteOrigin>((*result)[0].origin).pattern.get(), table_grant.pattern.get());
}

// With check_app_commands set, save_download from a page the table does not grant is refused, and so
// is any application command name the table lacks, from local and remote pages alike.
TEST_F(ShippedTable, ApplicationCommandsAreCheckedFromLocalPages)
{
    ASSERT_TRUE(table().check_app_commands);
    EXPECT_FALSE(call("save_download", "vildra://localhost/", "other").has_value());
    EXPECT_FALSE(call("list_files", "vildra://localhost/").has_value());
    EXPECT_FALSE(call("list_files", "https://vildra.test/").has_value());
}

TEST_F(ShippedTable, PageWithoutAddressMatchesNoRemoteGrant)
{
    const CommandCall remote{"plugin:app|name", CallingPage{OriginClass::Remote, nullptr}, "main", "main"};
    EXPECT_FALSE(authorize_command(table(), remote).has_value());
    const CommandCall local{"plugin:app|name", CallingPage{OriginClass::Local, nullptr}, "main", "main"};
    const auto result = authorize_command(table(), local);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(grant_numbers(*result), std::vector<int>{1});
}

// ---- origin classes

TEST(OriginClass, LocalByTheThreeRules)
{
    const Url frontend = parse("http://127.0.0.1:1430/");
    const std::vector<std::string> custom = {"appdata"};
    const LocalOriginRules with_frontend{&frontend, custom};
    const LocalOriginRules defaults{};
    struct Case {
        std::string_view address;
        const LocalOriginRules* rules;
        OriginClass expected;
    };
    const Case cases[] = {
        {"vildra://localhost/", &defaults, OriginClass::Local},
        {"vildra://localhost:8080/a", &defaults, OriginClass::Local},
        {"vildra://localhost/", &with_frontend, OriginClass::Local},
        {"vildra://example.test/", &defaults, OriginClass::Remote},
        {"vildra:localhost", &defaults, OriginClass::Remote},
        {"http://localhost/", &defaults, OriginClass::Remote},
        {"http://127.0.0.1:1430/chat?x#y", &with_frontend, OriginClass::Local},
        {"http://127.0.0.1:1431/", &with_frontend, OriginClass::Remote},
        {"https://127.0.0.1:1430/", &with_frontend, OriginClass::Remote},
        {"http://127.0.0.2:1430/", &with_frontend, OriginClass::Remote},
        {"appdata://anything/x", &with_frontend, OriginClass::Local},
        {"appdata://anything/x", &defaults, OriginClass::Remote},
        {"https://vildra.test/", &with_frontend, OriginClass::Remote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(classify_origin(parse(c.address), *c.rules), c.expected);
    }
}

// ---- small tables

CommandGrant grant(std::optional<std::string_view> remote, std::vector<std::string_view> windows,
                   std::vector<std::string_view> webviews = {})
{
    CommandGrant g;
    if (remote) {
        auto pattern = vildra::url_pattern::compile_origin_pattern(*remote);
        EXPECT_TRUE(pattern.has_value()) << *remote;
        g.origin = RemoteOrigin{std::string(*remote), pattern ? *pattern : nullptr};
    } else {
        g.origin = LocalOrigin{};
    }
    for (auto w : windows)
        g.window_patterns.push_back(*vildra::glob::GlobPattern::compile(w));
    for (auto w : webviews)
        g.webview_patterns.push_back(*vildra::glob::GlobPattern::compile(w));
    return g;
}

CommandCall remote_call(std::string_view key, const Url& page, std::string_view window, std::string_view webview = "wv")
{
    return CommandCall{key, CallingPage{OriginClass::Remote, &page}, webview, window};
}

TEST(SmallTable, DeniedComesBeforeAllowedAndTestsOnlyTheOrigin)
{
    CommandAccessTable table;
    table.allowed["plugin:demo|run"].push_back(grant(std::nullopt, {"*"}));
    table.allowed["plugin:demo|run"].push_back(grant("https://site.test", {"*"}));
    // The denying grant's labels match nothing, yet its origin alone refuses the call.
    table.denied["plugin:demo|run"].push_back(grant("https://site.test", {}));

    const Url site = parse("https://site.test/");
    const auto refused = authorize_command(table, remote_call("plugin:demo|run", site, "main"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Command plugin:demo|run not allowed by ACL");

    // The denied grant's origin does not cover a local page: the allowed map decides.
    const CommandCall local{"plugin:demo|run", CallingPage{OriginClass::Local, nullptr}, "wv", "main"};
    const auto admitted = authorize_command(table, local);
    ASSERT_TRUE(admitted.has_value());
    ASSERT_EQ(admitted->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>((*admitted)[0].origin));
}

TEST(SmallTable, PatternWithoutAnAnswerNeitherAdmitsNorLiftsADenial)
{
    // The host's expression backtracks past the engine's limits on this page's host, so the pattern
    // cannot say whether it matches: an allowing grant must not cover the page, a denying one must.
    constexpr std::string_view kRunaway = "https://((?:a+)+b).test";
    const Url page = parse("https://" + std::string(40, 'a') + "c.test/");
    ASSERT_FALSE(vildra::url_pattern::compile_origin_pattern(kRunaway).value()->test(page).has_value());

    CommandAccessTable allowing;
    allowing.allowed["plugin:demo|run"].push_back(grant(kRunaway, {"*"}));
    EXPECT_FALSE(authorize_command(allowing, remote_call("plugin:demo|run", page, "main")).has_value());

    CommandAccessTable denying;
    denying.allowed["plugin:demo|run"].push_back(grant("https://*.test", {"*"}));
    denying.denied["plugin:demo|run"].push_back(grant(kRunaway, {}));
    const auto refused = authorize_command(denying, remote_call("plugin:demo|run", page, "main"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Command plugin:demo|run not allowed by ACL");
    // The same table still admits a page the denying pattern answers for.
    EXPECT_TRUE(
        authorize_command(denying, remote_call("plugin:demo|run", parse("https://site.test/"), "main")).has_value());
}

TEST(SmallTable, WebviewPatternsFirstThenWindowPatternsAndEmptyListsNeverPass)
{
    CommandAccessTable table;
    auto& grants = table.allowed["plugin:demo|run"];
    grants.push_back(grant("https://*.site.test", {}, {"side*"}));
    grants.push_back(grant("https://*.site.test", {"tool-?"}));
    grants.push_back(grant("https://*.site.test", {}));
    grants.push_back(grant("https://*.site.test", {"[mn]ain"}, {"other"}));

    const Url page = parse("https://a.site.test/");
    struct Case {
        std::string_view window;
        std::string_view webview;
        std::vector<std::size_t> grants;
    };
    const Case cases[] = {
        {"x", "sidebar", {0}}, {"tool-1", "sidebar", {0, 1}},  {"tool-12", "main", {}}, {"nain", "x", {3}},
        {"x", "other", {3}},   {"main", "side/panel", {0, 3}}, {"x", "Sidebar", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " / " + std::string(c.webview));
        const auto result = authorize_command(table, remote_call("plugin:demo|run", page, c.window, c.webview));
        if (c.grants.empty()) {
            EXPECT_FALSE(result.has_value());
            continue;
        }
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), c.grants.size());
        for (std::size_t i = 0; i < c.grants.size(); ++i) {
            // Collected in table order: each admitted grant is the table's grant of that index.
            EXPECT_EQ(std::get<RemoteOrigin>((*result)[i].origin).pattern.get(),
                      std::get<RemoteOrigin>(grants[c.grants[i]].origin).pattern.get());
            EXPECT_EQ((*result)[i].window_patterns.size(), grants[c.grants[i]].window_patterns.size());
        }
    }
}

TEST(SmallTable, WithoutTheFlagLocalApplicationCommandsPassUnchecked)
{
    CommandAccessTable table;
    table.check_app_commands = false;
    const CommandCall local_app{"save_download", CallingPage{OriginClass::Local, nullptr}, "wv", "other"};
    const auto admitted = authorize_command(table, local_app);
    ASSERT_TRUE(admitted.has_value());
    EXPECT_TRUE(admitted->empty());

    // Plugin commands and remote pages are checked whatever the flag says.
    const CommandCall local_plugin{"plugin:app|name", CallingPage{OriginClass::Local, nullptr}, "wv", "main"};
    EXPECT_FALSE(authorize_command(table, local_plugin).has_value());
    const Url site = parse("https://site.test/");
    EXPECT_FALSE(authorize_command(table, remote_call("save_download", site, "main")).has_value());

    table.check_app_commands = true;
    EXPECT_FALSE(authorize_command(table, local_app).has_value());
}

}  // namespace
