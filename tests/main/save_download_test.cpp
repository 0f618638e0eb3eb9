// Saving a page's download: the file name taken from `name`, the bytes written, the name chosen, the
// reveal, the answer, and every failure text.
#include "src/main/save_download.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/unique_download_path.hpp"
#include "tests/main/download_test_support.hpp"
#include "tests/main/unprivileged_child.hpp"

namespace vildra::desktop {
namespace {

using testing::entries;
using testing::read_file;
using testing::recording_services;
using testing::TempFolder;
using testing::write_file;

// When the program runs as the unprivileged child of a test, it saves once with the process's own
// folders and prints the outcome instead of running the tests.
[[maybe_unused]] const bool kRanAsChild = [] {
    // Runs during static initialisation, before any test starts. Without
    // `VILDRA_SAVE_DOWNLOAD_CHILD` it returns false and the binary runs its tests as usual; with
    // it set, the process becomes the child that `run_self_as` launches.
    const char* mode = std::getenv("VILDRA_SAVE_DOWNLOAD_CHILD");
    if (!mode)
        return false;
    const std::string_view what = mode;
    const char* name = std::getenv("VILDRA_SAVE_NAME");
    const char* data = std::getenv("VILDRA_SAVE_DATA");
    // "save" passes a default `DownloadServices{}`, so the child finds its folders from its own
    // process. It prints "saved <path>" or "failed <message>", and the tests compare that text
    // exactly.
    if (what == "save") {
        auto saved = save_download(name ? name : "", data ? data : "", DownloadServices{});
        std::printf("%s", saved ? ("saved " + *saved).c_str() : ("failed " + saved.error().message).c_str());
    } else if (what == "path") {
        std::printf("%s", unique_download_path(name ? name : "").value_or("<none>").c_str());
    }
    std::fflush(stdout);
    // `_Exit` ends the process without running gtest or static destructors. It also skips flushing
    // stdio buffers, which is why the `fflush` above is needed for the parent to see the output.
    std::_Exit(0);
}();

// Only '/' separates components, so backslashes and colons stay in the name. "." components are
// dropped, and a last component of ".." or nothing gives the default name. For example, "a/././/"
// gives "a", while "a/.." gives "vildra-download".
TEST(DownloadFileName, LastComponentOfTheName)
{
    struct Case {
        std::string_view name, file_name;
    };
    constexpr Case cases[] = {
        {"a/b.txt", "b.txt"},
        {"../x", "x"},
        {"../../etc/x", "x"},
        {"..", "vildra-download"},
        {"dir/", "dir"},
        {"a/.", "a"},
        {"a/..", "vildra-download"},
        {"", "vildra-download"},
        {"/", "vildra-download"},
        {".", "vildra-download"},
        {"./", "vildra-download"},
        {"//", "vildra-download"},
        {"a/./", "a"},
        {"a/././/", "a"},
        {"/abs/path/file.bin", "file.bin"},
        {"C:\\x.txt", "C:\\x.txt"},
        {"notes: final.txt", "notes: final.txt"},
        {"dir\\..\\y", "dir\\..\\y"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"report.pdf", "report.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download_file_name(c.name), c.file_name);
    }
}

// Each test gets a fresh home open to all, with Downloads already created. `save` builds new
// services on every call, each with its own in-flight set, so numbering between saves comes only
// from what is on disk. The shared `m_revealed` collects the reveals of every save in a test.
class SaveDownload : public ::testing::Test {
protected:
    SaveDownload() { std::filesystem::create_directory(downloads()); }

    std::string downloads() const { return m_home / "Downloads"; }
    [[nodiscard]] std::expected<std::string, SaveDownloadError> save(std::string_view name, std::string_view data)
    {
        return save_download(name, data, recording_services(m_home.text(), m_revealed));
    }

    TempFolder m_home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::shared_ptr<std::vector<std::string>> m_revealed = std::make_shared<std::vector<std::string>>();
};

TEST_F(SaveDownload, WritesTheDecodedBytesAndAnswersThePathAsBuilt)
{
    auto saved = save("report.pdf", "JVBERi0xLjQKAP8=");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, downloads() + "/report.pdf");
    // The expected bytes are built with an explicit length of 11, so the embedded NUL does not cut
    // the string short.
    EXPECT_EQ(read_file(*saved), std::string("%PDF-1.4\n\0\xff", 11));
    EXPECT_EQ(*m_revealed, std::vector<std::string>{*saved});
}

TEST_F(SaveDownload, LaterSavesOfTheSameNameAreNumbered)
{
    const std::string contents[] = {"first", "second", "third"};
    const std::string data[] = {"Zmlyc3Q=", "c2Vjb25k", "dGhpcmQ="};
    const std::string expected[] = {"report.pdf", "report (2).pdf", "report (3).pdf"};
    for (int i = 0; i < 3; ++i) {
        auto saved = save("report.pdf", data[i]);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(*saved, downloads() + "/" + expected[i]);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read_file(downloads() + "/" + expected[i]), contents[i]) << expected[i];

    // Freeing the second name shows that numbering takes the lowest free number, not one past the
    // highest. The fourth save therefore gets "report (2).pdf" again.
    std::filesystem::remove(downloads() + "/report (2).pdf");
    // `value_or` turns a failed save into a mismatch on this line rather than an access to an
    // empty expected.
    EXPECT_EQ(save("report.pdf", "").value_or(SaveDownloadError{}.message), downloads() + "/report (2).pdf");
    // Four reveals, one for each successful save, including the empty one.
    EXPECT_EQ(m_revealed->size(), 4U);
}

TEST_F(SaveDownload, OnlyTheLastComponentOfTheNameIsUsed)
{
    struct Case {
        std::string_view name, file_name;
    };
    // The cases share one folder and run in order. By the time "" is saved, ".." has already taken
    // "vildra-download", so "" gets "(2)".
    constexpr Case cases[] = {
        {"../../etc/x", "x"},
        {"dir/", "dir"},
        {"..", "vildra-download"},
        // The default name is taken by now.
        {"", "vildra-download (2)"},
        {"C:\\x.txt", "C:\\x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = save(c.name, "eA==");
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        EXPECT_EQ(*saved, downloads() + "/" + std::string(c.file_name));
        EXPECT_EQ(read_file(*saved), "x");
    }
    // "../../etc/x" was written into Downloads as "x" and created nothing outside it.
    EXPECT_FALSE(std::filesystem::exists(m_home / "etc"));
}

TEST_F(SaveDownload, EmptyDataWritesAnEmptyFile)
{
    auto saved = save("empty.txt", "");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(read_file(*saved), "");
}

TEST_F(SaveDownload, NewFileGetsMode0666LessTheMask)
{
    // The mask is set just around the save and restored at once, so no other test runs under it.
    // For example, 022 should give 0644 and 077 should give 0600.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        const mode_t previous = ::umask(mask);
        auto saved = save("mode.bin", "AAAA");
        ::umask(previous);
        ASSERT_TRUE(saved.has_value()) << saved.error().message;
        struct stat attributes { };
        ASSERT_EQ(::stat(saved->c_str(), &attributes), 0);
        EXPECT_EQ(attributes.st_mode & 07777, 0666 & ~mask);
    }
}

// Without the Downloads folder: a decoding fault is reported before the folder is looked for (every
// decoder text is checked where the page receives it, in the command's tests), and the write's fault
// creates no folder.
TEST_F(SaveDownload, MissingDownloadsFolderIsReportedAfterDecodingAndNotCreated)
{
    // The folder is removed, so the decode case also shows that decoding runs before the folder is
    // needed. The write case reports errno 2 in the system's wording.
    std::filesystem::remove(downloads());
    struct Case {
        std::string_view data;
        SaveDownloadErrorCode code;
        std::string_view message;
    };
    constexpr Case cases[] = {
        {"Zm9v\nYmFy", SaveDownloadErrorCode::Decode, "Invalid symbol 10, offset 4."},
        {"eA==", SaveDownloadErrorCode::Write, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        auto saved = save("report.pdf", c.data);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().code, c.code);
        EXPECT_EQ(saved.error().message, c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(downloads()));
    EXPECT_TRUE(m_revealed->empty());
}

TEST_F(SaveDownload, OverlongNameIsTheSystemsError)
{
    // The name is 304 bytes, which is longer than the usual 255-byte name limit of Linux file
    // systems. The open then fails with ENAMETOOLONG, error 36.
    auto saved = save(std::string(300, 'n') + ".txt", "eA==");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message, "File name too long (os error 36)");
}

TEST_F(SaveDownload, NulInTheNameIsRefused)
{
    // A NUL would end the name at "a" for any C call. The existing "a" holding "taken" shows that
    // the save neither replaced nor touched it.
    write_file(downloads() + "/a");
    auto saved = save(std::string("a\0b.txt", 7), "eA==");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, SaveDownloadErrorCode::NulInName);
    EXPECT_EQ(saved.error().message, "file name contained an unexpected NUL byte");
    EXPECT_EQ(entries(downloads()), std::vector<std::string>{"a"});
    EXPECT_EQ(read_file(downloads() + "/a"), "taken");
}

TEST_F(SaveDownload, NeverReplacesAnExistingFile)
{
    // A link that points nowhere looks absent, but writing through it would create its target.
    std::filesystem::create_symlink(m_home / "outside.txt", downloads() + "/report.pdf");
    // The dangling link counts as taken, so the save moves to "(2)" instead of following the link
    // and creating `outside.txt`.
    auto saved = save("report.pdf", "eA==");
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, downloads() + "/report (2).pdf");
    EXPECT_FALSE(std::filesystem::exists(m_home / "outside.txt"));
    EXPECT_EQ(read_file(*saved), "x");
}

// Together, "full.txt" and "full (2)" through "full (999)" make 999 taken names, so every
// candidate is in use. The error names only the last component "full.txt", not "a/full.txt", and
// no file is added.
TEST_F(SaveDownload, AllNamesTakenAnswersNoFreeFileName)
{
    write_file(downloads() + "/full.txt");
    for (int n = 2; n <= 999; ++n)
        write_file(downloads() + "/full (" + std::to_string(n) + ").txt");
    auto saved = save("a/full.txt", "eA==");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, SaveDownloadErrorCode::NoFreeName);
    EXPECT_EQ(saved.error().message, "no free file name for full.txt");
    EXPECT_EQ(entries(downloads()).size(), 999U);
    EXPECT_EQ(read_file(downloads() + "/full.txt"), "taken");
    EXPECT_TRUE(m_revealed->empty());
}

TEST_F(SaveDownload, AnswerIsThePathAsBuiltThroughALinkedFolder)
{
    TempFolder elsewhere{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    const std::string linked_home = elsewhere / "linked-home";
    std::filesystem::create_directory_symlink(m_home.text(), linked_home);
    // The home is given with a trailing slash. The answer keeps the link as written, with a single
    // slash before Downloads and without resolving the link, while the bytes land in the real
    // folder behind it.
    auto saved = save_download("a.txt", "eA==", recording_services(linked_home + "/", m_revealed));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, linked_home + "/Downloads/a.txt");
    EXPECT_EQ(*m_revealed, std::vector<std::string>{linked_home + "/Downloads/a.txt"});
    EXPECT_EQ(read_file(downloads() + "/a.txt"), "x");
}

TEST(SaveDownloadAnswer, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    TempFolder parent{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    // The bytes 0xff and 0xfe are not valid UTF-8. In the returned text each becomes U+FFFD (EF BF
    // BD), while the valid "é" passes through unchanged.
    const std::string home = parent / "h\xff\xfeme";
    std::filesystem::create_directories(home + "/Downloads");
    auto revealed = std::make_shared<std::vector<std::string>>();
    auto saved = save_download("caf\xc3\xa9.txt", "eA==", recording_services(home, revealed));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, parent.text() + "/h\xef\xbf\xbd\xef\xbf\xbdme/Downloads/caf\xc3\xa9.txt");
    // The file and the reveal use the real bytes.
    EXPECT_EQ(read_file(home + "/Downloads/caf\xc3\xa9.txt"), "x");
    EXPECT_EQ(*revealed, std::vector<std::string>{home + "/Downloads/caf\xc3\xa9.txt"});
}

TEST(WriteNewDownload, NumbersFromTheFolderItIsGiven)
{
    TempFolder folder{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    const std::byte content[] = {std::byte{'o'}, std::byte{'k'}};
    auto first = write_new_download(folder.text(), "n.txt", content);
    // With or without a trailing slash the path is joined the same way. The second call is
    // numbered because the first one's file now exists.
    auto second = write_new_download(folder.text() + "/", "n.txt", content);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(*first, folder / "n.txt");
    EXPECT_EQ(*second, folder / "n (2).txt");
    EXPECT_EQ(read_file(*second), "ok");
}

TEST(WriteNewDownload, PassesOverNamesOfDownloadsInFlight)
{
    TempFolder folder{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    DownloadNamesInFlight in_flight;
    // The claim holds "n.txt" only in memory. While the returned handle lives, writes that share
    // this set pass over that name even though no such file exists.
    auto downloading = in_flight.claim(folder / "n.txt");
    const std::byte content[] = {std::byte{'o'}, std::byte{'k'}};
    auto written = write_new_download(folder.text(), "n.txt", content, &in_flight);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, folder / "n (2).txt");
    EXPECT_EQ(entries(folder.text()), std::vector<std::string>{"n (2).txt"});
    // Once that download has ended without a file, the name is free for the next save.
    downloading.reset();
    EXPECT_EQ(write_new_download(folder.text(), "n.txt", content, &in_flight).value_or("<failed>"), folder / "n.txt");
}

// The process's own folders and permissions, seen by an unprivileged child.
class SaveDownloadAsAnotherUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // `run_self_as` switches to another user id, which only root may do. Root also ignores
        // permission bits, which is why the permission checks run in the child.
        if (::geteuid() != 0)
            GTEST_SKIP() << "changing the user id needs root";
    }
};

TEST_F(SaveDownloadAsAnotherUser, FolderWithoutWritePermissionIsTheSystemsError)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::filesystem::create_directory(home / "Downloads");
    ::chmod((home / "Downloads").c_str(), 0555);
    const auto child = testing::run_self_as(testing::kNobody, {{"VILDRA_SAVE_DOWNLOAD_CHILD", "save"},
                                                               {"VILDRA_SAVE_NAME", "a.txt"},
                                                               {"VILDRA_SAVE_DATA", "eA=="},
                                                               {"HOME", home.text()}});
    ASSERT_TRUE(child.exited) << child.err;
    EXPECT_EQ(child.out, "failed Permission denied (os error 13)") << child.err;
    EXPECT_EQ(entries(home / "Downloads"), std::vector<std::string>{});
}

TEST_F(SaveDownloadAsAnotherUser, HomeFromTheUserDatabaseWhenHomeIsEmptyOrUnset)
{
    for (const bool set_empty : {true, false}) {
        SCOPED_TRACE(set_empty ? "HOME empty" : "HOME unset");
        std::map<std::string, std::string> environment = {
            {"VILDRA_SAVE_DOWNLOAD_CHILD", "path"}, {"VILDRA_SAVE_NAME", "a.txt"}, {"TMPDIR", "/unused"}};
        if (set_empty)
            environment["HOME"] = "";
        const auto child = testing::run_self_as(testing::kNobody, environment);
        ASSERT_TRUE(child.exited) << child.err;
        // Debian's entry for this user names a home that does not exist.
        EXPECT_EQ(child.out, "/nonexistent/Downloads/a.txt") << child.err;
    }
}

TEST_F(SaveDownloadAsAnotherUser, NoHomeAtAllSavesIntoTmpdir)
{
    TempFolder temporary{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    ::chmod(temporary.text().c_str(), 0777);
    const auto child = testing::run_self_as(testing::kUnknownUser, {{"VILDRA_SAVE_DOWNLOAD_CHILD", "save"},
                                                                    {"VILDRA_SAVE_NAME", "t.txt"},
                                                                    {"VILDRA_SAVE_DATA", "eA=="},
                                                                    {"HOME", ""},
                                                                    {"TMPDIR", temporary.text()}});
    ASSERT_TRUE(child.exited) << child.err;
    // With `HOME` empty and this user, the file goes straight into `TMPDIR`, with no Downloads
    // folder under it.
    EXPECT_EQ(child.out, "saved " + (temporary / "t.txt").native()) << child.err;
    EXPECT_EQ(read_file(temporary / "t.txt"), "x");
}

}  // namespace
}  // namespace vildra::desktop
