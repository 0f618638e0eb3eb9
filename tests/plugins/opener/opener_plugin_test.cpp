// The opener's commands against a desktop of the test's own: the scope decision of open_url with what
// reaches the default handler or a named application, and reveal_item_in_dir with what reaches the file
// manager on a private bus, or the folder that is opened when none answers.
#include "platform/plugins/opener/opener_plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/application_context.hpp"
#include "config/embedded_assets.hpp"
#include "platform/app/application.hpp"
#include "platform/app/application_state.hpp"
#include "platform/ipc/bridge_name.hpp"
#include "tests/plugins/opener/desktop_fixture.hpp"

namespace vildra::opener {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestDesktop;

struct Answer {
    bool ok = false;
    json value;
    friend bool operator==(const Answer&, const Answer&) = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    return out << (answer.ok ? "resolved " : "rejected ") << answer.value.dump();
}

// Keeps the first answer a command gives, from whichever thread gives it.
class AnswerCapture {
public:
    app::InvokeResolver resolver()
    {
        return app::InvokeResolver([promise = m_promise](bool ok, const json& value) {
            promise->set_value(Answer{ok, value});
        });
    }
    // The answer, once given within `timeout`; the main context runs meanwhile.
    std::optional<Answer> wait(std::chrono::milliseconds timeout = 10s)
    {
        if (!testing::run_main_context_until([&] { return m_future.wait_for(0s) == std::future_status::ready; },
                                             timeout))
            return std::nullopt;
        return m_future.get();
    }
    bool answered() const { return m_future.wait_for(0s) == std::future_status::ready; }

private:
    std::shared_ptr<std::promise<Answer>> m_promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> m_future = m_promise->get_future();
};

class OpenerPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop().clear_records();
        m_state = std::make_shared<app::ApplicationState>();
        m_state->self = m_state;
        // The test settings' context: its "opener" scope is the shipped one.
        m_state->context = config::make_application_context(config::make_empty_asset_set());
        auto plugin = std::make_unique<OpenerPlugin>();
        m_plugin = plugin.get();
        m_state->plugins.push_back(std::move(plugin));
        m_app.emplace(m_state);
    }

    static const TestDesktop& desktop() { return TestDesktop::get(); }
    access::CommandAccessTable& table() { return m_state->context.access; }

    // Calls the command as the dispatcher does and waits for its answer.
    Answer call(std::string_view command, app::InvokeBody body, std::vector<access::CommandGrant> grants = {})
    {
        AnswerCapture capture;
        app::Invoke invoke{{std::string(command), std::move(body)}, capture.resolver(), std::move(grants)};
        EXPECT_TRUE(m_plugin->handle_command(*m_app, command, invoke));
        return capture.wait().value_or(Answer{false, "no answer"});
    }

    // A folder of the test's own below the desktop's root, canonical.
    fs::path make_folder(const std::string& name)
    {
        const fs::path folder =
            desktop().root() / (name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        return folder;
    }

    std::shared_ptr<app::ApplicationState> m_state;
    std::optional<app::AppHandle> m_app;
    OpenerPlugin* m_plugin = nullptr;
};

const Answer kOpened{true, nullptr};

Answer refused(const std::string& text) { return Answer{false, text}; }

std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// ---- open_url

TEST_F(OpenerPluginTest, TheShippedScopeOpensMailTelephoneAndWebAddressesAndRefusesTheRest)
{
    const std::string folder_address = "file://" + make_folder("refused").string();
    struct Case {
        std::string address;
        bool admitted;
    };
    const Case cases[] = {
        {"mailto:ana@vildra.test?subject=Hi", true},
        {"tel:+41440000000", true},
        {"http://example.test/a?b=1#c", true},
        {"https://vildra.test/chat", true},
        // Both would reach the recorder, which handles folders and ftp:, were they not refused.
        {folder_address, false},
        {"ftp://files.example.test/x", false},
    };
    std::vector<std::string> admitted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const Answer expected = c.admitted ? kOpened : refused("Not allowed to open url " + c.address);
        EXPECT_EQ(call("open_url", json{{"url", c.address}}), expected);
        if (c.admitted)
            admitted.push_back(c.address);
    }
    desktop().wait_for_default_handler(admitted.size());
    testing::run_main_context_for(300ms);  // a refused address that was launched all the same would show now
    EXPECT_EQ(sorted(desktop().default_handler_records()), sorted(admitted));
}

TEST_F(OpenerPluginTest, TheAnswerComesFromTheRunTime)
{
    AnswerCapture capture;
    std::thread::id answered_on;
    app::InvokeResolver resolver([&, inner = capture.resolver()](bool ok, const json& value) {
        answered_on = std::this_thread::get_id();
        ok ? inner.resolve(value) : inner.reject(value);
    });
    app::Invoke invoke{{"open_url", json{{"url", "https://example.test/"}}}, resolver, {}};
    ASSERT_TRUE(m_plugin->handle_command(*m_app, "open_url", invoke));
    EXPECT_EQ(capture.wait(), kOpened);
    EXPECT_NE(answered_on, std::this_thread::get_id());
    EXPECT_TRUE(m_app->run_time().started());
}

TEST_F(OpenerPluginTest, ANamedApplicationNeedsAnEntryThatNamesIt)
{
    // The shipped entries name no application: only the default handler is admitted.
    EXPECT_EQ(call("open_url", json{{"url", "https://example.test/"}, {"with", TestDesktop::kViewerId}}),
              refused(std::string("Not allowed to open url https://example.test/ with ") + TestDesktop::kViewerId));

    auto& opener = table().plugin_scopes["opener"];
    opener.allow.push_back(json{{"url", "https://named.test/*"}, {"app", TestDesktop::kViewerId}});
    opener.allow.push_back(json{{"url", "https://any.test/*"}, {"app", true}});
    // By desktop-entry id, with and without ".desktop", and, where any application is admitted, by name.
    EXPECT_EQ(call("open_url", json{{"url", "https://named.test/1"}, {"with", TestDesktop::kViewerId}}), kOpened);
    EXPECT_EQ(call("open_url",
                   json{{"url", "https://any.test/2"}, {"with", std::string(TestDesktop::kViewerId) + ".desktop"}}),
              kOpened);
    EXPECT_EQ(call("open_url", json{{"url", "https://any.test/3"}, {"with", TestDesktop::kViewerName}}), kOpened);
    EXPECT_EQ(call("open_url", json{{"url", "https://any.test/4"}, {"with", "no-such-viewer"}}),
              refused("no application named no-such-viewer"));
    // The entry for one application admits no other.
    EXPECT_EQ(call("open_url", json{{"url", "https://named.test/5"}, {"with", TestDesktop::kViewerName}}),
              refused(std::string("Not allowed to open url https://named.test/5 with ") + TestDesktop::kViewerName));

    EXPECT_EQ(sorted(desktop().wait_for_viewer(3)),
              sorted({"https://named.test/1", "https://any.test/2", "https://any.test/3"}));
    EXPECT_EQ(desktop().default_handler_records(), std::vector<std::string>{});
}

TEST_F(OpenerPluginTest, TheCommandScopesOfTheAdmittingGrantsApplyToo)
{
    table().command_scopes[7] = access::ScopeLists{.allow = {json{{"url", "ftp://*"}}}, .deny = {}};
    table().command_scopes[8] = access::ScopeLists{.allow = {}, .deny = {json{{"url", "https://blocked.test/*"}}}};
    const auto grant = [](std::uint64_t ref) {
        access::CommandGrant g{access::LocalOrigin{}, {}, {}, ref};
        return g;
    };
    EXPECT_EQ(call("open_url", json{{"url", "ftp://files.example.test/x"}}, {grant(7)}), kOpened);
    EXPECT_EQ(call("open_url", json{{"url", "https://blocked.test/page"}}, {grant(7), grant(8)}),
              refused("Not allowed to open url https://blocked.test/page"));
    // Without the grant that carries it, the command scope does not count.
    EXPECT_EQ(call("open_url", json{{"url", "ftp://files.example.test/y"}}),
              refused("Not allowed to open url ftp://files.example.test/y"));
    EXPECT_EQ(desktop().wait_for_default_handler(1), std::vector<std::string>{"ftp://files.example.test/x"});
}

TEST_F(OpenerPluginTest, ArgumentsThatCannotBeReadAreAnsweredWithTheArgumentText)
{
    EXPECT_EQ(call("open_url", json::object()),
              refused("invalid args `url` for command `open_url`: command open_url missing required key url"));
    EXPECT_EQ(call("open_url", json{{"url", 5}}),
              refused("invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"));
    EXPECT_EQ(call("open_url", json{{"url", "https://example.test/"}, {"with", true}}),
              refused("invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string"));
    EXPECT_EQ(call("open_url", std::vector<std::uint8_t>{1, 2}),
              refused("invalid args `url` for command `open_url`: command open_url expected a value for key url "
                      "but the IPC call used a bytes payload"));
    // A null `with` is no application at all.
    EXPECT_EQ(call("open_url", json{{"url", "https://example.test/null"}, {"with", nullptr}}), kOpened);
    EXPECT_EQ(desktop().wait_for_default_handler(1), std::vector<std::string>{"https://example.test/null"});
}

TEST_F(OpenerPluginTest, OtherCommandsAreLeftUnanswered)
{
    for (std::string_view command : {"open_path", "plugin:opener|open_url", "Open_url", "name"}) {
        SCOPED_TRACE(command);
        AnswerCapture capture;
        app::Invoke invoke{{std::string(command), json{{"url", "https://example.test/"}}}, capture.resolver(), {}};
        EXPECT_FALSE(m_plugin->handle_command(*m_app, command, invoke));
        EXPECT_FALSE(capture.answered());
    }
}

TEST_F(OpenerPluginTest, NativeCallersOpenWithoutTheScope)
{
    EXPECT_TRUE(m_plugin->open_url("ftp://native.example.test/").has_value());
    EXPECT_TRUE(m_plugin->open_url("https://native.example.test/", TestDesktop::kViewerId).has_value());
    const auto unknown = m_plugin->open_url("https://native.example.test/", "no-such-viewer");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, OpenErrorCode::UnknownApplication);
    EXPECT_EQ(desktop().wait_for_default_handler(1), std::vector<std::string>{"ftp://native.example.test/"});
    EXPECT_EQ(desktop().wait_for_viewer(1), std::vector<std::string>{"https://native.example.test/"});
}

// ---- reveal_item_in_dir

// A file reached through a symbolic link to its folder, and the canonical addresses of both.
struct LinkedFile {
    fs::path through_link;
    std::string file_uri;
    std::string folder_uri;
    // The folder as a handler of local folders is given it: GIO passes a local file's path for %u.
    std::string folder_path;
};

class RevealTest : public OpenerPluginTest {
protected:
    LinkedFile make_linked_file()
    {
        const fs::path root = make_folder("reveal");
        fs::create_directories(root / "real dir");
        std::ofstream(root / "real dir" / "report 1 \xC3\xBC.txt") << "x";
        fs::create_directory_symlink(root / "real dir", root / "link");
        const std::string root_uri = "file://" + root.string();  // the root is canonical and plain ASCII
        return LinkedFile{root / "link" / "report 1 \xC3\xBC.txt", root_uri + "/real%20dir/report%201%20%C3%BC.txt",
                          root_uri + "/real%20dir", (root / "real dir").string()};
    }
};

TEST_F(RevealTest, TheFileManagerIsAskedToShowTheCanonicalFileUri)
{
    const auto service = desktop().start_file_manager();
    const LinkedFile file = make_linked_file();
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(file.through_link.string()).has_value());
    const auto calls = desktop().wait_for_file_manager(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ShowItems");
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{file.file_uri});
    EXPECT_EQ(calls[0].startup_id, "");
    testing::run_main_context_for(300ms);  // the answered call must not open the folder as well
    EXPECT_EQ(desktop().default_handler_records(), std::vector<std::string>{});
}

TEST_F(RevealTest, RequestsMadeWhileTheBusIsBeingReachedAreAllSentInOrder)
{
    const auto service = desktop().start_file_manager();
    const LinkedFile file = make_linked_file();
    const fs::path other = file.through_link.parent_path() / "other.txt";
    std::ofstream(other) << "y";
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(file.through_link.string()).has_value());
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(other.string()).has_value());
    auto calls = desktop().wait_for_file_manager(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{file.file_uri});
    EXPECT_EQ(calls[1].uris, std::vector<std::string>{file.folder_uri + "/other.txt"});
    // Once connected, the same connection serves the next request.
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(other.string()).has_value());
    calls = desktop().wait_for_file_manager(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].uris, std::vector<std::string>{file.folder_uri + "/other.txt"});
}

TEST_F(RevealTest, WithNoFileManagerOnTheBusTheFolderIsOpened)
{
    const LinkedFile file = make_linked_file();
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(file.through_link.string()).has_value());
    EXPECT_EQ(desktop().wait_for_default_handler(1), std::vector<std::string>{file.folder_path});
    EXPECT_EQ(desktop().file_manager_calls().size(), 0u);
}

TEST_F(RevealTest, WithNoBusAtAllTheFolderIsOpened)
{
    // A file manager on the private bus would answer, were the plugin to reach that bus.
    const auto service = desktop().start_file_manager();
    const std::string bus = desktop().bus_address();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (desktop().root() / "no-bus-here").string()).c_str(), 1);
    const LinkedFile file = make_linked_file();
    const OpenerPlugin plugin;  // its own connection is made now, to the address of the moment
    const auto revealed = plugin.reveal_item_in_dir(file.through_link.string());
    const auto records = desktop().wait_for_default_handler(1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ASSERT_TRUE(revealed.has_value());
    EXPECT_EQ(records, std::vector<std::string>{file.folder_path});
    EXPECT_EQ(desktop().file_manager_calls().size(), 0u);
}

TEST_F(RevealTest, APathThatCannotBeResolvedIsAnErrorAndShowsNothing)
{
    const auto service = desktop().start_file_manager();
    const LinkedFile file = make_linked_file();
    const fs::path missing = file.through_link.parent_path() / "missing.txt";
    const auto revealed = m_plugin->reveal_item_in_dir(missing.string());
    ASSERT_FALSE(revealed.has_value());
    EXPECT_EQ(revealed.error().code, OpenErrorCode::PathNotResolved);
    EXPECT_EQ(revealed.error().message,
              "cannot resolve " + missing.string() + ": No such file or directory (os error 2)");
    // A dangling link has no canonical form either.
    fs::create_symlink(missing, file.through_link.parent_path() / "dangling");
    EXPECT_FALSE(m_plugin->reveal_item_in_dir((file.through_link.parent_path() / "dangling").string()).has_value());
    // The first request the file manager receives is the next good one: nothing was queued before it.
    ASSERT_TRUE(m_plugin->reveal_item_in_dir(file.through_link.string()).has_value());
    const auto calls = desktop().wait_for_file_manager(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{file.file_uri});
}

TEST_F(RevealTest, TheCommandAnswersOnceThePathIsResolved)
{
    const auto service = desktop().start_file_manager();
    const LinkedFile file = make_linked_file();
    EXPECT_EQ(call("reveal_item_in_dir", json{{"path", file.through_link.string()}}), kOpened);
    const fs::path missing = desktop().root() / "absent";
    EXPECT_EQ(call("reveal_item_in_dir", json{{"path", missing.string()}}),
              refused("cannot resolve " + missing.string() + ": No such file or directory (os error 2)"));
    EXPECT_EQ(call("reveal_item_in_dir", json{{"url", file.through_link.string()}}),
              refused("invalid args `path` for command `reveal_item_in_dir`: command reveal_item_in_dir missing "
                      "required key path"));
    const auto calls = desktop().wait_for_file_manager(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{file.file_uri});
}

// ---- the link script

TEST(OpenerLinkScript, RunsInEveryFrameOfThePageWorldAndCallsTheBridgeByItsOneName)
{
    const OpenerPlugin plugin;
    const auto script = plugin.page_script();
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->frames, app::ScriptFrames::AllFrames);
    EXPECT_EQ(script->world, std::nullopt);  // the bridge lives in the page's world
    const std::string name = json(std::string(ipc::kBridgeObjectName)).dump();
    // The embedded function is applied to the name, and the name stands nowhere else.
    EXPECT_TRUE(script->source.ends_with("})(" + name + ");\n")) << script->source;
    EXPECT_EQ(script->source.find(name), script->source.size() - name.size() - 3);
    EXPECT_EQ(script->source.find(std::string(ipc::kBridgeObjectName)),
              script->source.rfind(std::string(ipc::kBridgeObjectName)));
    EXPECT_NE(script->source.find("'plugin:opener|open_url', { url: address }"), std::string::npos);
}

}  // namespace
}  // namespace vildra::opener
