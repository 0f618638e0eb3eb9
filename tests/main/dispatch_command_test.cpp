// The application's command handler as the page sees it: which command it takes, and every answer that
// reaches the page's promise, argument and decoder errors included.
#include "src/main/dispatch_command.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/application_state.hpp"
#include "platform/ipc/call_body.hpp"
#include "tests/support/child_process.hpp"
#include "tests/main/download_test_support.hpp"

namespace vildra::desktop {
namespace {

using testing::read_file;
using testing::recording_services;
using testing::TempFolder;

// One settlement of the page's promise: ok tells resolve from reject, value is what the page
// receives.
struct Answer {
    bool ok = false;
    nlohmann::json value;
};

// One call as the platform hands it over, with the answers the page would receive.
struct Call {
    // The resolver's lambda holds its own share of answers, so recorded answers stay reachable
    // from the test whenever the resolver runs; answers is declared before invoke, so it is
    // already built when the lambda copies it.
    explicit Call(std::string command, app::InvokeBody body)
        : answers(std::make_shared<std::vector<Answer>>()),
          invoke{app::InvokeMessage{std::move(command), std::move(body)},
                 app::InvokeResolver([answers = answers](bool ok, const nlohmann::json& value) {
                     answers->push_back(Answer{ok, value});
                 }),
                 {}}
    {
    }
    std::shared_ptr<std::vector<Answer>> answers;
    app::Invoke invoke;
};

class DispatchCommand : public ::testing::Test {
protected:
    // The handler saves into the Downloads folder under the home it is given, so each test starts
    // with that folder present and empty.
    DispatchCommand() { std::filesystem::create_directory(m_home / "Downloads"); }

    // The one answer of a handled call.
    Answer answer(std::string command, app::InvokeBody body)
    {
        // Checks that the call was handled and answered exactly once; with no answer it returns a
        // failed placeholder so later checks fail instead of reading an empty vector.
        Call call(std::move(command), std::move(body));
        EXPECT_TRUE(answer_command(call.invoke, recording_services(m_home.text(), m_revealed)));
        EXPECT_EQ(call.answers->size(), 1U);
        return call.answers->empty() ? Answer{false, "<no answer>"} : call.answers->front();
    }
    // Shortcut for the one command the handler takes, with a JSON body.
    Answer answer(std::string_view json) { return answer("save_download", nlohmann::json::parse(json)); }

    TempFolder m_home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    // Collects the paths the recording services were asked to reveal, in the order asked.
    std::shared_ptr<std::vector<std::string>> m_revealed = std::make_shared<std::vector<std::string>>();
};

TEST_F(DispatchCommand, OtherCommandsAreNeitherReadNorAnswered)
{
    // Near misses by case, surrounding spaces, a suffix, a dash, a cut end, an empty name and a
    // plugin prefix all go unhandled, so names match exactly with no trimming or case folding.
    for (std::string_view command :
         {"Save_download", "save_download ", " save_download", "save_downloads", "save-download", "save_downloa", "",
          "plugin:opener|save_download", "SAVE_DOWNLOAD"}) {
        SCOPED_TRACE(command);
        Call call(std::string(command), nlohmann::json::parse(R"({"name": "a.txt", "data": "eA=="})"));
        EXPECT_FALSE(answer_command(call.invoke, recording_services(m_home.text(), m_revealed)));
        EXPECT_TRUE(call.answers->empty());
    }
    // Unhandled calls must not write either, so the folder stays empty.
    EXPECT_EQ(testing::entries(m_home / "Downloads"), std::vector<std::string>{});
}

TEST_F(DispatchCommand, SavedFileResolvesWithItsPath)
{
    // The answer is the saved file's full path.
    const Answer first = answer(R"({"name": "report.pdf", "data": "aGVsbG8="})");
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.value, (m_home / "Downloads/report.pdf").native());
    EXPECT_EQ(read_file(m_home / "Downloads/report.pdf"), "hello");
    // The same name again is saved as "report (2).pdf", the counter placed before the extension;
    // extra keys are ignored and empty data still makes a file.
    const Answer second = answer(R"({"data": "", "name": "report.pdf", "extra": [1]})");
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.value, (m_home / "Downloads/report (2).pdf").native());
    EXPECT_EQ(*m_revealed,
              (std::vector<std::string>{m_home / "Downloads/report.pdf", m_home / "Downloads/report (2).pdf"}));
}

TEST_F(DispatchCommand, ArgumentErrorsRejectWithThePlatformsText)
{
    struct Case {
        std::string_view body, message;
    };
    // Each body expects the argument reader's text passed to the page unchanged; a JSON array body
    // has no keys, so it reports "name" missing.
    constexpr Case cases[] = {
        {R"({"data": "eA=="})",
         "invalid args `name` for command `save_download`: command save_download missing required key name"},
        {R"({"name": "a.txt"})",
         "invalid args `data` for command `save_download`: command save_download missing required key data"},
        {R"({})", "invalid args `name` for command `save_download`: command save_download missing required key name"},
        // `name` is read first, so it is the one reported when both are wrong.
        {R"({"name": 5, "data": 6})",
         "invalid args `name` for command `save_download`: invalid type: integer `5`, expected a string"},
        {R"({"name": "a.txt", "data": null})",
         "invalid args `data` for command `save_download`: invalid type: null, expected a string"},
        {R"({"name": true, "data": "eA=="})",
         "invalid args `name` for command `save_download`: invalid type: boolean `true`, expected a string"},
        {R"({"name": "a", "data": 1.5})",
         "invalid args `data` for command `save_download`: invalid type: floating point `1.5`, expected a string"},
        {R"({"name": "a", "data": -3})",
         "invalid args `data` for command `save_download`: invalid type: integer `-3`, expected a string"},
        {R"({"name": ["a"], "data": "eA=="})",
         "invalid args `name` for command `save_download`: invalid type: sequence, expected a string"},
        {R"({"name": {"a": 1}, "data": "eA=="})",
         "invalid args `name` for command `save_download`: invalid type: map, expected a string"},
        {R"(["a.txt", "eA=="])",
         "invalid args `name` for command `save_download`: command save_download missing required key name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Answer a = answer(c.body);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.message);
    }
    // No failed call may leave a file or reveal anything.
    EXPECT_EQ(testing::entries(m_home / "Downloads"), std::vector<std::string>{});
    EXPECT_TRUE(m_revealed->empty());
}

TEST_F(DispatchCommand, BytesBodyRejectsForTheFirstKey)
{
    // With a bytes body, "name" is read first, so the error names "name" although the reader's
    // message is the same for every key.
    const Answer a = answer("save_download", std::vector<std::uint8_t>{'e', 'A', '=', '='});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "invalid args `name` for command `save_download`: command save_download expected a value "
                       "for key name but the IPC call used a bytes payload");
}

TEST_F(DispatchCommand, DecoderErrorsRejectWithTheDecodersText)
{
    struct Case {
        std::string_view data, message;
    };
    // The raw-string "\\n" becomes a JSON escape, which puts a line feed in the decoded data, and
    // offsets count characters of that data; "Zm9vY" fails on its length of 5, the shorter uneven
    // strings on padding.
    constexpr Case cases[] = {
        {"Zm9v\\nYmFy", "Invalid symbol 10, offset 4."},
        {"Zm9vYmFy\\n", "Invalid symbol 10, offset 8."},
        {"Zm9vYg", "Invalid padding"},
        {"Zm9vYmE", "Invalid padding"},
        {"Zm9vY", "Invalid input length: 5"},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"Zm9v_w==", "Invalid symbol 95, offset 4."},
        {"=Zm9", "Invalid symbol 61, offset 0."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v-w==", "Invalid symbol 45, offset 4."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        // Decoder messages reach the page verbatim, with no "invalid args" prefix.
        const Answer a = answer("{\"name\": \"x.bin\", \"data\": \"" + std::string(c.data) + "\"}");
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, c.message);
    }
    EXPECT_EQ(testing::entries(m_home / "Downloads"), std::vector<std::string>{});
}

// A file's worth of `data` arrives decoded by the call's reader; what is written and answered is the
// same as for text, the decoder's errors included.
TEST_F(DispatchCommand, LargeContentReadByTheCallsReaderIsWrittenOrRejectedAlike)
{
    std::string data;
    // Grows the text until it reaches the size at which the call's reader stores it already
    // decoded as binary, as the assertion below confirms.
    while (data.size() < ipc::kDecodedValueMin)
        data += "aGVsbG8h";  // "hello!"
    // Builds the body through the same reader a real call uses, so "data" takes the decoded binary
    // path.
    auto body = [](std::string_view content) {
        return std::get<nlohmann::json>(
            *ipc::read_json_arguments(R"({"name":"big.txt","data":")" + std::string(content) + "\"}"));
    };
    ASSERT_TRUE(body(data).at("data").is_binary());
    const Answer saved = answer("save_download", body(data));
    EXPECT_TRUE(saved.ok);
    std::string expected;
    // Each 8 characters decode to the 6 bytes "hello!", so data.size() / 4 * 3 bytes are expected,
    // e.g. 16 characters give "hello!hello!".
    while (expected.size() < data.size() / 4 * 3)
        expected += "hello!";
    EXPECT_EQ(read_file(m_home / "Downloads/big.txt"), expected);

    // Appending "-w==" puts an invalid symbol right after the valid text, and its offset is
    // data.size(), counted in the same text as the short case.
    const Answer refused = answer("save_download", body(data + "-w=="));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Invalid symbol 45, offset " + std::to_string(data.size()) + ".");
}

// A large decoded file is written by the work given to `off_main`; the page is answered only by
// what comes back, once the file is whole.
TEST_F(DispatchCommand, LargeDecodedContentIsWrittenOffTheMainThreadAndAnsweredAfter)
{
    std::string data;
    // Grows the text until its decoded size reaches the threshold for writing off the main thread.
    while (data.size() / 4 * 3 < kWrittenOffMainFrom)
        data += "aGVsbG8h";
    std::vector<std::function<void()>> queued;
    // Stands in for off_main by queuing the work and its follow-up in order, so the test runs each
    // step itself and can check what exists between them.
    const OffMain off_main = [&queued](std::function<void()> work, std::function<void()> then) {
        queued.push_back(std::move(work));
        queued.push_back(std::move(then));
    };
    Call call("save_download",
              std::get<nlohmann::json>(*ipc::read_json_arguments(R"({"name":"big.txt","data":")" + data + "\"}")));
    // The call counts as handled at once though nothing is answered yet; the answer waits for the
    // queued steps.
    EXPECT_TRUE(answer_command(call.invoke, recording_services(m_home.text(), m_revealed), off_main));
    ASSERT_EQ(queued.size(), 2U);
    EXPECT_TRUE(call.answers->empty());
    EXPECT_EQ(read_file(m_home / "Downloads/big.txt"), "");  // created, its name taken, not yet written
    // Running the work writes the file but still answers nothing; only the follow-up answers the
    // page.
    queued[0]();
    EXPECT_TRUE(call.answers->empty());
    queued[1]();
    ASSERT_EQ(call.answers->size(), 1U);
    EXPECT_TRUE(call.answers->front().ok);
    EXPECT_EQ(call.answers->front().value, (m_home / "Downloads/big.txt").native());
    EXPECT_EQ(read_file(m_home / "Downloads/big.txt").value_or("").size(), data.size() / 4 * 3);
    EXPECT_EQ(*m_revealed, std::vector<std::string>{m_home / "Downloads/big.txt"});
}

TEST_F(DispatchCommand, WriteErrorsRejectWithTheSystemsText)
{
    // Without the Downloads folder the system's error text is passed to the page, and the handler
    // does not create the folder.
    std::filesystem::remove(m_home / "Downloads");
    const Answer missing = answer(R"({"name": "a.txt", "data": "eA=="})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(m_home / "Downloads"));

    std::filesystem::create_directory(m_home / "Downloads");
    // The JSON escape puts a NUL byte in the file name, which is refused with its own message
    // before any file is made.
    const Answer nul = answer(R"({"name": "a\u0000.txt", "data": "eA=="})");
    EXPECT_FALSE(nul.ok);
    EXPECT_EQ(nul.value, "file name contained an unexpected NUL byte");
}

// The handler the builder is given answers only its own command, before it puts any service together.
TEST(DispatchCommandHandler, LeavesOtherCommandsToThePlatform)
{
    // A fresh application state is enough here, because other commands are turned away before any
    // service is built from it.
    auto state = std::make_shared<app::ApplicationState>();
    const app::AppHandle handle(state);
    for (std::string_view command : {"plugin:opener|open_url", "save", "Save_download"}) {
        SCOPED_TRACE(command);
        Call call(std::string(command), nlohmann::json::parse(R"({"name": "a.txt", "data": "eA=="})"));
        // false leaves the call to the platform's other handlers, and nothing is answered.
        EXPECT_FALSE(dispatch_command(handle, call.invoke, std::make_shared<DownloadNamesInFlight>()));
        EXPECT_TRUE(call.answers->empty());
    }
}

// With the shipped services the Downloads folder is the process's own: a child with its own HOME.
TEST(DispatchCommandHandler, SavesIntoTheProcesssDownloadsFolder)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::filesystem::create_directory(home / "Downloads");
    // Runs in a child process so that setting HOME and XDG_CONFIG_HOME changes neither the test
    // process nor other tests.
    const auto child = vildra::testing::run_in_child([&] {
        ::setenv("HOME", home.text().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        const app::AppHandle handle(std::make_shared<app::ApplicationState>());
        Call call("save_download", nlohmann::json::parse(R"({"name": "d.txt", "data": "ZGlzcGF0Y2g="})"));
        const bool handled = dispatch_command(handle, call.invoke, std::make_shared<DownloadNamesInFlight>());
        for (const auto& answer : *call.answers)
            std::printf("%d %s\n", answer.ok ? 1 : 0, answer.value.dump().c_str());
        // std::_Exit skips atexit handlers and destructors and need not flush stdio, so the
        // answers are flushed first; exit code 3 tells the parent the call was not handled.
        std::fflush(stdout);
        std::_Exit(handled ? 0 : 3);
    });
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.status, 0);
    // Exactly one answer, resolving with the path of the file saved under the child's own HOME.
    EXPECT_EQ(child.out, "1 \"" + (home / "Downloads/d.txt").native() + "\"\n");
    EXPECT_EQ(read_file(home / "Downloads/d.txt"), "dispatch");
}

}  // namespace
}  // namespace vildra::desktop
