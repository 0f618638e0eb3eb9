// Replacing a file's content: folders created, mode from the creation mask, no temporary left behind.
#include "platform/base/folders/read_whole_file.hpp"
#include "platform/plugins/window_state/atomic_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace vildra::window_state {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each test gets its own empty folder.
class AtomicFileTest : public ::testing::Test {
protected:
    // A missing file gives an empty string rather than an error.
    static std::string content_of(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Counting entries shows whether a temporary file was left beside the target.
    static std::size_t entries_in(const fs::path& folder)
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // m_temp is declared before m_folder, so it is constructed first; swapping them would bind
    // m_folder before the folder exists.
    vildra::testing::TempFolder m_temp{"window-state-test"};
    const fs::path& m_folder = m_temp.path();
};

// Sets the file-creation mask for one test and puts the old one back.
class MaskScope {
public:
    // umask returns the previous mask, which is kept here and restored by the destructor. Copying
    // is deleted so the old mask is put back exactly once.
    explicit MaskScope(mode_t mask) : m_old(::umask(mask)) { }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;
    ~MaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST_F(AtomicFileTest, CreatesMissingFoldersAndTheFile)
{
    const auto path = m_folder / "a" / "b" / ".window-state.json";
    ASSERT_TRUE(replace_file_atomically(path.string(), "{}"));
    EXPECT_EQ(content_of(path), "{}");
    // One entry means no temporary remains after the rename.
    EXPECT_EQ(entries_in(path.parent_path()), 1u);
}

TEST_F(AtomicFileTest, ReplacesTheOldContentWhole)
{
    const auto path = m_folder / "state.json";
    // A 10,000-byte content followed by a 5-byte one: writing in place would leave the old tail,
    // so reading back "short" shows the whole file was replaced.
    ASSERT_TRUE(replace_file_atomically(path.string(), std::string(10000, 'x')));
    ASSERT_TRUE(replace_file_atomically(path.string(), "short"));
    EXPECT_EQ(content_of(path), "short");
    EXPECT_EQ(entries_in(m_folder), 1u);
}

TEST_F(AtomicFileTest, GivesTheFile0666LessTheMask)
{
    // Expected modes: 0644 for 022, 0600 for 077 and 0666 for 0.
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        const MaskScope scope(mask);
        const auto path = m_folder / ("mode-" + std::to_string(mask));
        ASSERT_TRUE(replace_file_atomically(path.string(), "{}"));
        struct stat info { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // The & 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
        // bits.
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
}

TEST_F(AtomicFileTest, GivesNewFolders0777LessTheMask)
{
    // 0777 less 027 gives 0750; only the folder directly holding the file is checked.
    const MaskScope scope(027);
    const auto path = m_folder / "made" / "state.json";
    ASSERT_TRUE(replace_file_atomically(path.string(), "{}"));
    struct stat info { };
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST_F(AtomicFileTest, AFailureLeavesTheOldFileAndNoTemporary)
{
    // Folder permissions do not stop the superuser, so the write would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    const auto path = m_folder / "state.json";
    ASSERT_TRUE(replace_file_atomically(path.string(), "old"));
    // Without write permission on the folder, no temporary can be created in it.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
    const auto result = replace_file_atomically(path.string(), "new");
    // Restored before any ASSERT, so a failing check cannot leave the folder unremovable.
    fs::permissions(m_folder, fs::perms::owner_all);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileErrorCode::CreateTemp);
    EXPECT_EQ(content_of(path), "old");
    // Only the old state.json remains.
    EXPECT_EQ(entries_in(m_folder), 1u);
}

TEST_F(AtomicFileTest, RenamingOntoAFolderFailsAndRemovesTheTemporary)
{
    // Works for the superuser too: a file cannot be renamed over a non-empty folder.
    const auto path = m_folder / "taken";
    // The child makes the folder non-empty, which is what makes the rename fail.
    fs::create_directories(path / "inside");
    const auto result = replace_file_atomically(path.string(), "new");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileErrorCode::Rename);
    // Only the "taken" folder remains, so the temporary was removed after the failed rename.
    EXPECT_EQ(entries_in(m_folder), 1u);
    EXPECT_TRUE(fs::is_directory(path / "inside"));
}

TEST_F(AtomicFileTest, AFileInTheWayOfTheFolderFails)
{
    // A regular file stands where a folder is needed.
    std::ofstream(m_folder / "plain") << "x";
    const auto result = replace_file_atomically((m_folder / "plain" / "state.json").string(), "{}");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileErrorCode::CreateFolder);
}

TEST_F(AtomicFileTest, ReadsWholeFilesAndNothingFromMissingOnes)
{
    const auto path = m_folder / "data";
    // The explicit length keeps the NUL; built from the literal alone, the string would stop at
    // it.
    std::string bytes("a\0b\n", 4);
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(folders::read_whole_file(path.string()), bytes);
    // A missing file gives nullopt, not an empty string.
    EXPECT_EQ(folders::read_whole_file((m_folder / "missing").string()), std::nullopt);
}

}  // namespace
}  // namespace vildra::window_state
