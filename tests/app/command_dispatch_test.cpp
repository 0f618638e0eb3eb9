// The dispatcher on the page-command path: the permission table first, then the plugin the key names
// or the application's command handler, the two not-found texts, and the admitting grants handed on.
#include "platform/app/command_dispatch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access/authorize_command.hpp"
#include "platform/app/application.hpp"
#include "platform/app/plugin.hpp"
#include "platform/base/glob/glob_pattern.hpp"
#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/origin_pattern.hpp"
#include "tests/support/memory_backend.hpp"

namespace vildra::app {
namespace {

using access::CommandGrant;
using nlohmann::json;
using ScopeRefs = std::vector<std::optional<std::uint64_t>>;

// What a plugin or the command handler was handed.
struct Reached {
    std::string by;       // "plugin demo" or "handler"
    std::string command;  // the plugin's command, or the handler's key
    json body;
    ScopeRefs grants;  // the scope references of the grants the call carried, in order
};

ScopeRefs scope_refs_of(const Invoke& invoke)
{
    ScopeRefs refs;
    for (const auto& grant : invoke.grants)
        refs.push_back(grant.scope_ref);
    return refs;
}

json body_of(const Invoke& invoke)
{
    const auto* value = std::get_if<json>(&invoke.message.body);
    return value ? *value : json();
}

// Has the one command "run", which it answers with "ran".
class DemoPlugin final : public Plugin {
public:
    explicit DemoPlugin(std::vector<Reached>& reached) : m_reached(reached) { }

    std::string_view name() const override { return "demo"; }
    bool handle_command(const AppHandle&, std::string_view command, const Invoke& invoke) override
    {
        if (command != "run")
            return false;
        m_reached.push_back({"plugin demo", std::string(command), body_of(invoke), scope_refs_of(invoke)});
        invoke.resolver.resolve("ran");
        return true;
    }

private:
    std::vector<Reached>& m_reached;
};

CommandGrant grant(std::string_view remote, std::vector<std::string_view> windows,
                   std::optional<std::uint64_t> scope_ref = std::nullopt)
{
    CommandGrant g;
    auto pattern = url_pattern::compile_origin_pattern(remote);
    EXPECT_TRUE(pattern.has_value()) << remote;
    g.origin = access::RemoteOrigin{std::string(remote), pattern ? *pattern : nullptr};
    for (auto window : windows)
        g.window_patterns.push_back(*glob::GlobPattern::compile(window));
    g.scope_ref = scope_ref;
    return g;
}

// "plugin:demo|run" has three grants, of which a page of site.test in the window "main" meets the
// first two; evil.test is denied it although the second grant would admit it.
access::CommandAccessTable command_table()
{
    access::CommandAccessTable table;
    table.allowed["plugin:demo|run"] = {grant("https://site.test", {"main"}, 1), grant("https://*.test", {"ma*"}, 2),
                                        grant("https://site.test", {"other"}, 3)};
    table.denied["plugin:demo|run"] = {grant("https://evil.test", {})};
    for (const char* key : {"plugin:demo|other", "plugin:demo", "plugin:missing|run", "unknown_app"})
        table.allowed[key] = {grant("https://site.test", {"*"})};
    table.allowed["save"] = {grant("https://site.test", {"*"}, 4)};
    return table;
}

struct Answer {
    bool ok = false;
    json value;
};

class CommandDispatch : public ::testing::Test {
protected:
    void build(bool with_handler = true)
    {
        auto builder =
            ApplicationBuilder::create(std::make_unique<testing::MemoryBackend>(), [] { return InvokeKey{}; });
        ASSERT_TRUE(builder.has_value());
        ApplicationBuilder chosen = std::move(*builder);
        std::move(chosen).plugin(std::make_unique<DemoPlugin>(m_reached));
        if (with_handler) {
            std::move(chosen).command_handler([this](const AppHandle&, const Invoke& invoke) {
                if (invoke.message.command != "save")
                    return false;
                m_reached.push_back({"handler", invoke.message.command, body_of(invoke), scope_refs_of(invoke)});
                invoke.resolver.resolve("saved");
                return true;
            });
        }
        ApplicationContext context;
        context.settings.identifier = "test.vildra.dispatch";
        context.access = command_table();
        auto application = std::move(chosen).build(std::move(context));
        ASSERT_TRUE(application.has_value()) << application.error().message;
        m_application.emplace(std::move(*application));
    }

    // Dispatches `key` from `page` in the window labelled `window`; the answer it got, if any.
    std::optional<Answer> call(const std::string& key, std::string_view page, const std::string& window)
    {
        auto address = url::Url::parse(page);
        EXPECT_TRUE(address.has_value()) << page;
        testing::MemoryWindow in_window(window);
        std::optional<Answer> answer;
        const InvokeResolver resolver([&answer](bool ok, const json& value) { answer = Answer{ok, value}; });
        dispatch_command_call(m_application->handle(), LocalPages::from_settings(std::nullopt), in_window,
                              ipc::IpcCall{key, std::move(*address), json{{"n", 7}}, std::nullopt}, resolver);
        return answer;
    }

    std::vector<Reached> m_reached;
    std::optional<Application> m_application;
};

TEST_F(CommandDispatch, TheTableDecidesThenTheKeyRoutes)
{
    build();
    struct Case {
        std::string key;
        std::string_view page;
        std::string window;
        bool ok;
        json answer;
        std::optional<std::string> reached_by;  // who ran the command; none when nothing ran
        ScopeRefs grants;
    };
    const std::string kSite = "https://site.test/chat";
    const Case cases[] = {
        // Routing, with the admitting grants of the table carried on the call in table order.
        {"plugin:demo|run", kSite, "main", true, "ran", "plugin demo", {1, 2}},
        {"plugin:demo|run", kSite, "mall", true, "ran", "plugin demo", {2}},
        {"plugin:demo|run", "https://a.test/", "main", true, "ran", "plugin demo", {2}},
        {"save", kSite, "main", true, "saved", "handler", {4}},
        // The two not-found texts, for calls the table admits.
        {"plugin:demo|other", kSite, "main", false, "Command plugin:demo|other not found", std::nullopt, {}},
        {"plugin:demo", kSite, "main", false, "Command plugin:demo not found", std::nullopt, {}},
        {"plugin:missing|run", kSite, "main", false, "plugin missing not found", std::nullopt, {}},
        {"unknown_app", kSite, "main", false, "Command unknown_app not found", std::nullopt, {}},
        // Refused by the table: no grant covers the window, the page, or the key; a denial wins.
        {"plugin:demo|run", kSite, "side", false, "Command plugin:demo|run not allowed by ACL", std::nullopt, {}},
        {"plugin:demo|run",
         "https://site.example/",
         "main",
         false,
         "Command plugin:demo|run not allowed by ACL",
         std::nullopt,
         {}},
        {"plugin:demo|run",
         "https://evil.test/",
         "main",
         false,
         "Command plugin:demo|run not allowed by ACL",
         std::nullopt,
         {}},
        {"plugin:ghost|run", kSite, "main", false, "Command plugin:ghost|run not allowed by ACL", std::nullopt, {}},
        {"not_listed", kSite, "main", false, "Command not_listed not allowed by ACL", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " from " + std::string(c.page) + " in " + c.window);
        m_reached.clear();
        const auto answer = call(c.key, c.page, c.window);
        ASSERT_TRUE(answer.has_value()) << "the call was not answered";
        EXPECT_EQ(answer->ok, c.ok);
        EXPECT_EQ(answer->value, c.answer);
        if (!c.reached_by) {
            EXPECT_TRUE(m_reached.empty());
            continue;
        }
        ASSERT_EQ(m_reached.size(), 1u);
        EXPECT_EQ(m_reached[0].by, *c.reached_by);
        EXPECT_EQ(m_reached[0].command, c.reached_by == "handler" ? c.key : "run");
        EXPECT_EQ(m_reached[0].body, (json{{"n", 7}}));
        EXPECT_EQ(m_reached[0].grants, c.grants);
    }
}

TEST_F(CommandDispatch, WithoutACommandHandlerAnApplicationCommandIsNotFound)
{
    build(/*with_handler=*/false);
    const auto answer = call("save", "https://site.test/", "main");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "Command save not found");
    EXPECT_TRUE(m_reached.empty());
    // Plugin commands are routed all the same.
    const auto routed = call("plugin:demo|run", "https://site.test/", "main");
    ASSERT_TRUE(routed.has_value());
    EXPECT_TRUE(routed->ok);
    EXPECT_EQ(routed->value, "ran");
}

TEST(CommandDispatchTexts, NameThePluginOrTheWholeKey)
{
    EXPECT_EQ(plugin_not_found_message("shell"), "plugin shell not found");
    EXPECT_EQ(command_not_found_message("plugin:shell|open"), "Command plugin:shell|open not found");
    EXPECT_EQ(access::not_allowed_message("save"), "Command save not allowed by ACL");
}

}  // namespace
}  // namespace vildra::app
