// The app plugin answers name, version and identifier from the context it runs in, and nothing else.
#include "platform/plugins/app/app_plugin.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/app/application.hpp"
#include "platform/app/application_state.hpp"

namespace vildra::app_plugin {
namespace {

using nlohmann::json;

// Holds what the plugin passed to the resolver: whether it resolved or rejected, and the value.
struct Answer {
    bool ok = false;
    json value;
};

// Runs one command through the plugin in an application made of `context`; nothing when unanswered.
std::optional<Answer> call(app::ApplicationContext context, std::string_view command, bool expect_handled = true)
{
    // Builds the smallest application the plugin needs: a state that points at itself, the given
    // context, and this one plugin.
    auto state = std::make_shared<app::ApplicationState>();
    state->self = state;
    state->context = std::move(context);
    state->plugins.push_back(std::make_unique<AppPlugin>());
    const app::AppHandle handle(state);

    std::optional<Answer> answer;
    // The resolver writes into `answer` through a reference, so `answer` stays empty when the
    // plugin never calls it.
    app::Invoke invoke{{std::string(command), json::object()},
                       app::InvokeResolver([&](bool ok, const json& value) {
                           answer = Answer{ok, value};
                       }),
                       {}};
    // The handled flag is checked here and not returned, so callers learn of an unanswered command
    // only through the empty result.
    EXPECT_EQ(state->plugins.front()->handle_command(handle, command, invoke), expect_handled) << command;
    return answer;
}

// Every value in this context differs from the test settings' context, so an answer copied from
// anywhere else would fail the comparison.
app::ApplicationContext other_context()
{
    app::ApplicationContext context;
    context.product.name = "Other Product";
    context.product.version = semver::Version::parse("2.0.0-rc.1+build.7").value();
    context.settings.version = "9.9.9";  // the product's version is the one answered
    context.settings.identifier = "org.example.other";
    return context;
}

TEST(AppPlugin, AnswersFromTheContext)
{
    struct Case {
        std::string_view command;
        std::string shipped;  // the test settings' context
        std::string other;
    };
    const Case cases[] = {
        {"name", "Vildra AI", "Other Product"},
        {"version", VILDRA_PROJECT_VERSION, "2.0.0-rc.1+build.7"},
        {"identifier", "test.vildra.desktop", "org.example.other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The context made from an empty asset set carries the test settings, which give the
        // values in the `shipped` column.
        const auto shipped = call(config::make_application_context(config::make_empty_asset_set()), c.command);
        ASSERT_TRUE(shipped.has_value());
        EXPECT_TRUE(shipped->ok);
        EXPECT_EQ(shipped->value, json(c.shipped));
        const auto other = call(other_context(), c.command);
        ASSERT_TRUE(other.has_value());
        EXPECT_TRUE(other->ok);
        EXPECT_EQ(other->value, json(c.other));
    }
}

TEST(AppPlugin, LeavesEveryOtherCommandUnanswered)
{
    // Matching is exact: a capital letter, a trailing space, the "plugin:app|" prefix and the
    // empty name all fall outside it, as do commands this plugin does not serve.
    for (std::string_view command : {"bundle_type", "uskel_version", "Name", "name ", "plugin:app|name", ""}) {
        SCOPED_TRACE(command);
        // No answer is expected, and `call` also checks that the handled flag is false.
        EXPECT_EQ(call(other_context(), command, false), std::nullopt);
    }
}

TEST(AppPlugin, IsNamedApp)
{
    EXPECT_EQ(AppPlugin().name(), "app");
    EXPECT_EQ(AppPlugin().page_script(), std::nullopt);
}

}  // namespace
}  // namespace vildra::app_plugin
