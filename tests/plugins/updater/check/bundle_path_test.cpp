// The bundle rule on real folders: the marker decides, and "Contents/MacOS" climbs two levels.
#include "platform/plugins/updater/check/bundle_path.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace vildra::updater {
namespace {

namespace fs = std::filesystem;

class BundlePathTest : public ::testing::Test {
protected:
    // An empty root would make every path built below relative, so the tests would write into the
    // working directory; stopping here prevents that.
    void SetUp() override { ASSERT_FALSE(m_root.empty()); }
    // Creates the folder and an executable file inside it; with marker set, it also writes an
    // empty file named kBundleMarker next to it. Returns the executable's path, which is what
    // bundle_path_for takes.
    fs::path executable_in(const fs::path& folder, bool marker)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "vildra-desktop") << "binary";
        if (marker)
            std::ofstream(folder / std::string(kBundleMarker)) << "";
        return folder / "vildra-desktop";
    }
    vildra::testing::TempFolder m_folder{"bundle-path"};
    // This works only because m_folder is declared first and so is constructed first; swapping the
    // two fields would read an unconstructed member.
    const fs::path m_root = m_folder.path();
};

TEST_F(BundlePathTest, TheExecutablesFolderWithTheMarkerIsTheBundle)
{
    auto bundle = bundle_path_for(executable_in(m_root / "Vildra AI", true));
    ASSERT_TRUE(bundle) << bundle.error().detail;
    EXPECT_EQ(*bundle, m_root / "Vildra AI");
}

TEST_F(BundlePathTest, WithoutTheMarkerThereIsNoBundle)
{
    auto bundle = bundle_path_for(executable_in(m_root / "bin", false));
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error().code, UpdaterErrorCode::NoBundle);
    // A folder of that name is not the marker either.
    fs::create_directories(m_root / "bin" / std::string(kBundleMarker));
    // Only a file counts as the marker: a directory with the same name still leaves the result an
    // error.
    EXPECT_FALSE(bundle_path_for(m_root / "bin" / "vildra-desktop"));
}

TEST_F(BundlePathTest, InsideContentsMacOsTheBundleIsTwoLevelsUp)
{
    // The marker sits beside the executable in Contents/MacOS, yet the result is the .app folder
    // two levels up.
    auto bundle = bundle_path_for(executable_in(m_root / "Vildra AI.app" / "Contents" / "MacOS", true));
    ASSERT_TRUE(bundle) << bundle.error().detail;
    EXPECT_EQ(*bundle, m_root / "Vildra AI.app");
}

TEST(CurrentExecutable, IsThisTestProgram)
{
    auto path = current_executable();
    ASSERT_TRUE(path) << path.error().detail;
    // Only the file name is compared, because the full path depends on where the build puts the
    // program.
    EXPECT_EQ(path->filename(), "updater_bundle_path_test");
}

}  // namespace
}  // namespace vildra::updater
