// The store inside a built application: the file read at start, a saved placement applied to a new
// window, the window's events recorded, and the file written at exit.
#include "platform/plugins/window_state/window_state_plugin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/plugins/window_state/window_state_json.hpp"
#include "tests/support/memory_backend.hpp"
#include "tests/support/temp_folder.hpp"

namespace vildra::window_state {
namespace {

namespace fs = std::filesystem;
using app::PhysicalPosition;
using app::PhysicalSize;
using app::WindowEvent;
using vildra::testing::MemoryBackend;
using vildra::testing::MemoryWindow;

// The plugin's folder is named after this identifier, under the configuration home that `SetUp`
// sets.
constexpr std::string_view kIdentifier = "test.vildra.window-state";

class WindowStatePluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument 1 overwrites any inherited value, so each test reads and writes only
        // inside its own temporary folder. This must happen before `start`, because the file is
        // read there.
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", m_config.text().c_str(), 1), 0);
        // Where the plugin is expected to keep its file; `ReadsTheFileOfTheConfigurationFolder`
        // checks this against `file_path()`.
        m_file = m_config / kIdentifier / ".window-state.json";
    }

    void write_file(std::string_view text)
    {
        fs::create_directories(m_file.parent_path());
        // Written in binary so the bytes reach the file unchanged.
        std::ofstream(m_file, std::ios::binary) << text;
    }
    std::string file_content() const
    {
        std::ifstream file(m_file, std::ios::binary);
        // Returns the whole file byte for byte. A missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Builds the application as start-up does, which initialises the store and so reads the file.
    void start()
    {
        auto backend = std::make_unique<MemoryBackend>();
        // The raw pointer is taken before ownership moves into the builder, so tests can still add
        // windows and displays.
        m_backend = backend.get();
        auto builder = app::ApplicationBuilder::create(std::move(backend), [] { return app::InvokeKey{}; });
        ASSERT_TRUE(builder);
        app::ApplicationContext context;
        context.settings.identifier = std::string(kIdentifier);
        // The plugin is the only one registered, and `context` carries the identifier that names
        // the folder.
        auto application = std::move(*builder).plugin(std::make_unique<WindowStatePlugin>()).build(std::move(context));
        ASSERT_TRUE(application);
        m_app = std::make_unique<app::AppHandle>(application->handle());
        // Tests act on the plugin through this pointer, so a missing plugin must stop the test
        // here.
        m_plugin = m_app->plugin<WindowStatePlugin>();
        ASSERT_NE(m_plugin, nullptr);
    }

    MemoryWindow& create_window(std::string label = "main")
    {
        auto window = std::make_unique<MemoryWindow>(std::move(label));
        // Forwards the window's own move and resize reports to the plugin. This lets the restore's
        // setters reach the plugin synchronously, inside the `Created` handling.
        window->events = [this](app::Window& w, WindowEvent event) { m_plugin->on_window_event(*m_app, w, event); };
        MemoryWindow& raw = *window;
        // The window is listed by the backend before `Created`, so `windows()` includes it when
        // the exit recording runs.
        m_backend->open_windows.push_back(std::move(window));
        m_plugin->on_window_event(*m_app, raw, WindowEvent::Created);
        return raw;
    }

    void event(MemoryWindow& window, WindowEvent e) { m_plugin->on_window_event(*m_app, window, e); }
    void exit() { m_plugin->on_exit(*m_app); }

    // Declared first, so the folder exists before `SetUp` derives `m_file` from it.
    vildra::testing::TempFolder m_config{"window-state-plugin"};
    fs::path m_file;
    MemoryBackend* m_backend = nullptr;
    std::unique_ptr<app::AppHandle> m_app;
    WindowStatePlugin* m_plugin = nullptr;
};

TEST_F(WindowStatePluginTest, ReadsTheFileOfTheConfigurationFolder)
{
    write_file(R"({"main": [100, 200, 1, 2, 3, 4, false, true, true, false]})");
    start();
    EXPECT_EQ(m_plugin->file_path(), m_file.string());
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{100, 200, 1, 2, 3, 4, false, true, true, false}));
}

TEST_F(WindowStatePluginTest, AFirstLaunchRecordsTheWindowAsCreatedAndWritesIt)
{
    start();
    auto& window = create_window();
    // With no saved record, the new window is only shown, and its created state is what gets
    // recorded.
    EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
    exit();
    // Exit writes the window's state from `MemoryWindow`'s defaults: 1280x840 at 320,120, with
    // prev 0,0.
    EXPECT_EQ(file_content(),
              serialize_window_state({{"main", {1280, 840, 320, 120, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, AppliesASavedRecordInOrder)
{
    write_file(R"({"main": [2000, 1500, 400, 300, 0, 0, false, true, false, true]})");
    start();
    auto& window = create_window();
    // Restore order: decorations, position, size, then fullscreen, and finally show.
    // `set_maximized` is not called for a record that is not maximised.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"decorated false", "position 400,300", "size 2000x1500",
                                                      "fullscreen true", "show"}));
    // The move and resize the restore itself caused were not recorded as the user's.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{2000, 1500, 400, 300, 0, 0, false, true, false, true}));
}

TEST_F(WindowStatePluginTest, AMaximisedRecordIsPlacedAtItsPreviousPositionThenMaximised)
{
    write_file(R"({"main": [1280, 840, 0, 0, 500, 400, true, true, true, false]})");
    start();
    auto& window = create_window();
    // A maximised record is placed at its prev_x,prev_y (500,400), not at x,y (0,0), before being
    // maximised.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"decorated true", "position 500,400", "size 1280x840",
                                                      "maximized true", "fullscreen false", "show"}));
}

TEST_F(WindowStatePluginTest, TheRestoreLockHoldsUntilTheWindowIsPlaced)
{
    // A real toolkit answers the restore later: the window manager's configure events arrive after
    // the restore has returned, first at the asked-for place, then maximised.
    write_file(R"({"main": [1280, 840, 0, 60, 200, 150, true, true, true, false]})");
    start();
    auto& window = create_window();
    window.move_to({200, 150});
    window.maximized = true;
    event(window, WindowEvent::StateChanged);
    window.move_to({0, 60});
    window.resize_to({1920, 1001});
    event(window, WindowEvent::Placed);
    // The moves to 200,150 and 0,60 and the resize to 1920x1001 all arrive before `Placed`, so
    // none of them change the record.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1280, 840, 0, 60, 200, 150, true, true, true, false}));

    // Placed: the user's moves count again.
    window.maximized = false;
    event(window, WindowEvent::StateChanged);
    window.move_to({200, 150});
    window.resize_to({1280, 840});
    // After `Placed`, the move to 200,150 becomes x,y, and the former 0,60 becomes prev_x,prev_y.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1280, 840, 200, 150, 0, 60, false, true, true, false}));
}

TEST_F(WindowStatePluginTest, ANewWindowIsRecordedWhereItWasPlacedWithoutAPreviousPosition)
{
    start();
    auto& window = create_window();
    // The window manager put it elsewhere than it was created: that is its place, not a move.
    window.position = {200, 150};
    event(window, WindowEvent::Placed);
    // `Placed` on a new window sets x,y to where the window manager put it but leaves prev at 0,0.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1280, 840, 200, 150, 0, 0, false, true, true, false}));
    window.move_to({300, 250});
    // A real move then shifts 200,150 into prev.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1280, 840, 300, 250, 200, 150, false, true, true, false}));
}

TEST_F(WindowStatePluginTest, ARecordOnNoDisplayKeepsTheCreatedPosition)
{
    write_file(R"({"main": [1280, 840, 9000, 9000, 0, 0, false, true, true, false]})");
    start();
    auto& window = create_window();
    // 9000,9000 lies outside the only display (0,0 to 3840x2400), so the position call is skipped
    // while size and flags are still applied.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"decorated true", "size 1280x840", "fullscreen false", "show"}));
    EXPECT_EQ(window.position, (PhysicalPosition{320, 120}));
}

TEST_F(WindowStatePluginTest, TheDefaultRecordCountsAsNone)
{
    write_file(R"({"main": [0, 0, 0, 0, 0, 0, false, true, true, false]})");
    start();
    auto& window = create_window();
    EXPECT_EQ(window.calls, std::vector<std::string>{"show"});
    // The all-default record is replaced by the window's created state, as on a first launch.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1280, 840, 320, 120, 0, 0, false, true, true, false}));
}

TEST_F(WindowStatePluginTest, ACorruptFileIsIgnoredAndReplacedAtExit)
{
    write_file(R"({"main": [1280, 840, 0, 0, 0, 0, false, true, true, false]} trailing)");
    start();
    // Trailing text empties the whole map, so "main" has no record.
    EXPECT_EQ(m_plugin->record("main"), std::nullopt);
    create_window();
    exit();
    // The corrupt file is overwritten at exit with a record built from the window.
    EXPECT_EQ(file_content(),
              serialize_window_state({{"main", {1280, 840, 320, 120, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, TracksMovesAndResizesButNotWhileMinimisedOrMaximised)
{
    start();
    auto& window = create_window();
    window.move_to({700, 500});
    window.resize_to({1600, 1000});
    // The move shifts the created position 320,120 into prev.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1600, 1000, 700, 500, 320, 120, false, true, true, false}));

    // Minimised: the window manager's moves and sizes are not the user's.
    window.minimized = true;
    event(window, WindowEvent::StateChanged);
    window.move_to({-32000, -32000});
    window.resize_to({160, 30});
    window.minimized = false;
    window.position = {700, 500};
    window.size = {1600, 1000};
    // Fields set directly stand for the restored state. Because no move or resize event is sent,
    // the record stays at 1600x1000 at 700,500.
    event(window, WindowEvent::StateChanged);

    // Maximised: the move is kept (its previous position is the one to restore), the size is not.
    window.maximized = true;
    event(window, WindowEvent::StateChanged);
    window.move_to({0, 0});
    window.resize_to({3840, 2400});
    event(window, WindowEvent::CloseRequested);
    // After the close request, the record still holds the pre-maximise size 1600x1000, with the
    // maximised position 0,0 and prev 700,500.
    EXPECT_EQ(m_plugin->record("main"), (SavedWindowRecord{1600, 1000, 0, 0, 700, 500, true, true, true, false}));

    exit();
    EXPECT_EQ(file_content(),
              serialize_window_state({{"main", {1600, 1000, 0, 0, 700, 500, true, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, ExitRecordsEveryOpenWindowAndKeepsClosedOnes)
{
    write_file(R"({"gone": [10, 20, 30, 40, 0, 0, false, true, true, false]})");
    start();
    auto& main = create_window("main");
    auto& second = create_window("second");
    // Changed without an event: only the recording at exit can see it.
    main.position = {11, 22};
    second.fullscreen = true;
    exit();
    // "gone" survives from the file though no window has that label. The two unreported changes,
    // main's position and second's fullscreen, are picked up from the windows at exit.
    EXPECT_EQ(file_content(), serialize_window_state({
                                  {"gone", {10, 20, 30, 40, 0, 0, false, true, true, false}},
                                  {"main", {1280, 840, 11, 22, 0, 0, false, true, true, false}},
                                  {"second", {1280, 840, 320, 120, 0, 0, false, true, true, true}},
                              }));
}

TEST_F(WindowStatePluginTest, AWriteThatCannotHappenIsSilent)
{
    start();
    create_window();
    // A plain file where the folder should be: nothing can be written, nothing is thrown.
    std::ofstream(m_config / kIdentifier) << "in the way";
    exit();
    // Exit returned without throwing, and the blocking file is left as it was.
    EXPECT_TRUE(fs::is_regular_file(m_config / kIdentifier));
}

}  // namespace
}  // namespace vildra::window_state
