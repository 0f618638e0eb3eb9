// Tests of bundle-archive unpacking with archives written by libarchive at test time: a full bundle,
// every refused path and link, and packages that are not gzip or not tar.
#include "platform/plugins/updater/archive/extract_archive.hpp"
#include "tests/plugins/updater/archive/tar_builder.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vildra::updater::ArchiveErrorCode;
using vildra::updater::extract_bundle_archive;
namespace tb = vildra::updater::test;
using tb::Bytes;
using tb::Compress;
using tb::Entry;
using tb::gzip;
using tb::Kind;
using tb::make_tar;

namespace {

// Builds tar and gzip packages in memory with the tar builder, unpacks them with
// extract_bundle_archive into a fresh "out" folder, and inspects the result with lstat so links
// are seen as themselves. The fixture gives every test a scratch folder holding "out" and an
// "outside" folder with one file, and refusal cases check that file is unchanged in name, content
// and link count. Table-driven tests empty and recreate "out" before each case, because a failed
// extraction leaves earlier entries behind. Failures are checked by error code, by the entry the
// error names, and by the message text.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string read_file(const fs::path& path)
{
    // Opened in binary so bytes come back unchanged, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat lstat_of(const fs::path& path)
{
    // lstat rather than stat, so a symbolic link reports its own type, mode and time; a failing
    // call is recorded as a test failure naming the path and the zeroed struct is returned.
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Every path below `root`, relative, links not followed.
std::vector<std::string> tree_of(const fs::path& root)
{
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root))
        paths.push_back(item.path().lexically_relative(root).string());
    // Sorted so that comparisons do not depend on the order the directory is walked in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A scratch folder per test: "out" is the (empty) extraction folder, "outside" holds a file that no
// archive may reach.
class ExtractArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(out());
        fs::create_directory(outside());
        // The temporary stream flushes and closes at the end of the statement, so the file is
        // complete before any test runs.
        std::ofstream(outside() / "victim") << "original";
    }

    // Both paths are derived from m_scratch on each call; the folders exist only after SetUp has
    // run.
    fs::path out() const { return m_scratch / "out"; }
    fs::path outside() const { return m_scratch / "outside"; }

    // Three checks together: no new name appeared beside victim, its bytes are unchanged, and a
    // link count of 1 shows no hard link to it was made from inside "out".
    void expect_outside_untouched()
    {
        EXPECT_EQ(tree_of(outside()), std::vector<std::string>{"victim"});
        EXPECT_EQ(read_file(outside() / "victim"), "original");
        EXPECT_EQ(lstat_of(outside() / "victim").st_nlink, 1u);
    }

    // Its removal opens up the read-only folders an archive may leave.
    vildra::testing::TempFolder m_scratch{"extract-archive-test"};
};

// One bundle holding every kind the extractor supports: folders with their own modes and times,
// large, empty and set-user-ID files, relative and absolute symlinks, a hard link, folders implied
// only by a deep path, a read-only folder with content, and a path with "." and doubled slashes.
TEST_F(ExtractArchiveTest, UnpacksABundle)
{
    const std::string top = "Vildra AI.app";
    const Bytes package = make_tar({
        tb::folder(top + "/", 0755, 1'500'000'000),
        tb::folder(top + "/bin/", 0750, 1'500'000'100),
        tb::file(top + "/bin/vildra", "#!/bin/sh\necho hi\n", 0755, 1'500'000'200, 250'000'000),
        tb::file(top + "/bin/setuid", "s", 04755, 1'500'000'300),
        tb::folder(top + "/share/", 0700, 1'500'000'400),
        tb::file(top + "/share/data.txt", std::string(100'000, 'd'), 0640, 1'500'000'500),
        tb::file(top + "/share/empty", "", 0600, 1'500'000'600),
        tb::symlink(top + "/bin/current", "vildra"),
        tb::symlink(top + "/system", "/usr/share"),
        tb::hard_link(top + "/share/copy", top + "/share/data.txt"),
        tb::file(top + "/deep/er/still/file", "x", 0644, 1'500'000'700),
        tb::folder(top + "/locked/", 0555, 1'500'000'800),
        tb::file(top + "/locked/inside", "in", 0444, 1'500'000'900),
        tb::file(top + "/./dotted//path", "p", 0644),
    });

    // The top folder's name is dropped, so everything below is compared relative to "out" itself.
    const auto result = extract_bundle_archive(package, out());
    ASSERT_TRUE(result.has_value()) << result.error().message;

    // deep, deep/er and deep/er/still have no entries of their own yet must appear, and
    // "./dotted//path" lands at dotted/path.
    const std::vector<std::string> expected_tree = {
        "bin",           "bin/current",        "bin/setuid",     "bin/vildra",  "deep",   "deep/er",
        "deep/er/still", "deep/er/still/file", "dotted",         "dotted/path", "locked", "locked/inside",
        "share",         "share/copy",         "share/data.txt", "share/empty", "system",
    };
    EXPECT_EQ(tree_of(out()), expected_tree);

    struct Expect {
        const char* path;
        mode_t type;
        mode_t mode;  // the low nine bits
        time_t mtime;
        long nsec;
    };
    // bin/setuid was written as 04755 but is expected as 0755 under a 07777 mask, so the
    // set-user-ID bit must be dropped. bin and locked keep their archived times and locked keeps
    // 0555 even though files were written into them later, so folder times and modes have to be
    // applied after their contents. The symlink keeps the builder's default time, so link times
    // are set on the link itself.
    const Expect expects[] = {
        {"bin", S_IFDIR, 0750, 1'500'000'100, 0},
        {"bin/vildra", S_IFREG, 0755, 1'500'000'200, 250'000'000},
        {"bin/setuid", S_IFREG, 0755, 1'500'000'300, 0},
        {"share", S_IFDIR, 0700, 1'500'000'400, 0},
        {"share/data.txt", S_IFREG, 0640, 1'500'000'500, 0},
        {"share/empty", S_IFREG, 0600, 1'500'000'600, 0},
        {"deep/er/still/file", S_IFREG, 0644, 1'500'000'700, 0},
        {"locked", S_IFDIR, 0555, 1'500'000'800, 0},
        {"locked/inside", S_IFREG, 0444, 1'500'000'900, 0},
        {"bin/current", S_IFLNK, 0777, 1'600'000'000, 0},
    };
    for (const auto& e : expects) {
        SCOPED_TRACE(e.path);
        const struct stat info = lstat_of(out() / e.path);
        EXPECT_EQ(info.st_mode & S_IFMT, e.type);
        EXPECT_EQ(info.st_mode & 07777, e.mode);
        EXPECT_EQ(info.st_mtim.tv_sec, e.mtime);
        EXPECT_EQ(info.st_mtim.tv_nsec, e.nsec);
        // The archive's owners (4242:4343) are never taken over.
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_gid, ::getegid());
    }

    EXPECT_EQ(read_file(out() / "bin/vildra"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(read_file(out() / "share/data.txt"), std::string(100'000, 'd'));
    EXPECT_EQ(read_file(out() / "locked/inside"), "in");
    EXPECT_EQ(fs::file_size(out() / "share/empty"), 0u);
    EXPECT_EQ(fs::read_symlink(out() / "bin/current"), "vildra");
    EXPECT_EQ(fs::read_symlink(out() / "system"), "/usr/share");

    const struct stat data = lstat_of(out() / "share/data.txt");
    const struct stat copy = lstat_of(out() / "share/copy");
    // The same inode and a link count of 2 show share/copy is a hard link to data.txt, not a
    // second copy.
    EXPECT_EQ(copy.st_ino, data.st_ino);
    EXPECT_EQ(data.st_nlink, 2u);
}

// Only the first path component is stripped, whatever its text; "." is treated like any other
// name, and the top folder entry itself creates nothing.
TEST_F(ExtractArchiveTest, TopFolderNameIsDroppedWhateverItIs)
{
    for (const std::string top : {"Vildra AI.app", "other", "."}) {
        SCOPED_TRACE(top);
        fs::remove_all(out());
        fs::create_directory(out());
        const Bytes package =
            make_tar({tb::folder(top), tb::file(top + "/Contents/a", "a"), tb::file(top + "/b", "b")});
        const auto result = extract_bundle_archive(package, out());
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"Contents", "Contents/a", "b"}));
        EXPECT_EQ(read_file(out() / "Contents/a"), "a");
    }
}

TEST_F(ExtractArchiveTest, LaterEntriesReplaceEarlierOnesWithoutFollowingLinks)
{
    const std::string victim = (outside() / "victim").string();
    // Each pair writes an entry at a path an earlier entry already holds, and the earlier entry
    // must be replaced, not written through: otherwise "new" would land in victim and top/folder
    // would resolve into outside. The last entry hard-links escape to itself, and the test only
    // asks that this succeeds and leaves escape a symlink.
    const Bytes package = make_tar({
        tb::symlink("top/file", victim),
        tb::file("top/file", "new"),
        tb::symlink("top/folder", outside().string()),
        tb::folder("top/folder"),
        tb::file("top/twice", "first"),
        tb::hard_link("top/twin", "top/twice"),
        tb::file("top/twice", "second"),
        tb::symlink("top/escape", victim),
        tb::hard_link("top/link-to-link", "top/escape"),
        tb::hard_link("top/escape", "top/escape"),
    });
    const auto result = extract_bundle_archive(package, out());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    expect_outside_untouched();

    EXPECT_EQ(read_file(out() / "file"), "new");
    EXPECT_TRUE(S_ISREG(lstat_of(out() / "file").st_mode));
    EXPECT_TRUE(S_ISDIR(lstat_of(out() / "folder").st_mode));
    // A replaced file does not change what an earlier hard link holds.
    EXPECT_EQ(read_file(out() / "twice"), "second");
    EXPECT_EQ(read_file(out() / "twin"), "first");
    // A hard link to a symbolic link is a second link, not a link to what it points at.
    EXPECT_TRUE(S_ISLNK(lstat_of(out() / "link-to-link").st_mode));
    EXPECT_TRUE(S_ISLNK(lstat_of(out() / "escape").st_mode));
}

// Each case is unpacked alone into an emptied "out". The expected entry is the path as the archive
// stores it, so folder entries are named with a trailing slash even though they were built without
// one. A symlink pointing inside the folder (top/alias) is refused just like one pointing out, so
// any symlink used as a parent component is refused. Hard-link errors name the link, not its
// target, and a link to the dropped top folder counts as pointing outside.
TEST_F(ExtractArchiveTest, RefusesEntriesThatLeaveTheFolder)
{
    const std::string out_side = outside().string();
    const std::string victim = (outside() / "victim").string();
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        ArchiveErrorCode code;
        std::string entry;  // the entry the error names
    };
    const Case cases[] = {
        {"parent component",
         {tb::folder("top/"), tb::file("top/../escape", "x")},
         ArchiveErrorCode::ParentComponent,
         "top/../escape"},
        {"parent component deeper down",
         {tb::file("top/a/b/../../../escape", "x")},
         ArchiveErrorCode::ParentComponent,
         "top/a/b/../../../escape"},
        {"parent component as the top folder",
         {tb::file("../escape", "x")},
         ArchiveErrorCode::ParentComponent,
         "../escape"},
        {"parent component in a folder entry",
         {tb::folder("top/sub/../../up")},
         ArchiveErrorCode::ParentComponent,
         "top/sub/../../up/"},
        {"absolute path", {tb::file(victim, "x")}, ArchiveErrorCode::AbsolutePath, victim},
        {"file through a symlink out",
         {tb::symlink("top/link", out_side), tb::file("top/link/planted", "x")},
         ArchiveErrorCode::ThroughSymlink,
         "top/link/planted"},
        {"folder through a symlink out",
         {tb::symlink("top/link", out_side), tb::folder("top/link/sub")},
         ArchiveErrorCode::ThroughSymlink,
         "top/link/sub/"},
        {"symlink through a symlink out",
         {tb::symlink("top/link", out_side), tb::symlink("top/link/s", "/")},
         ArchiveErrorCode::ThroughSymlink,
         "top/link/s"},
        {"file two levels below a symlink out",
         {tb::symlink("top/link", out_side), tb::file("top/link/a/b", "x")},
         ArchiveErrorCode::ThroughSymlink,
         "top/link/a/b"},
        {"file through a relative symlink out",
         {tb::symlink("top/link", "../.."), tb::file("top/link/planted", "x")},
         ArchiveErrorCode::ThroughSymlink,
         "top/link/planted"},
        {"file through a symlink that points inside",
         {tb::folder("top/real"), tb::symlink("top/alias", "real"), tb::file("top/alias/f", "x")},
         ArchiveErrorCode::ThroughSymlink,
         "top/alias/f"},
        {"hard link climbing out",
         {tb::hard_link("top/h", "top/../outside/victim")},
         ArchiveErrorCode::ParentComponent,
         "top/h"},
        {"hard link to an absolute path", {tb::hard_link("top/h", victim)}, ArchiveErrorCode::AbsolutePath, "top/h"},
        {"hard link through a symlink out",
         {tb::symlink("top/link", out_side), tb::hard_link("top/h", "top/link/victim")},
         ArchiveErrorCode::ThroughSymlink,
         "top/h"},
        {"hard link to nothing", {tb::hard_link("top/h", "top/missing")}, ArchiveErrorCode::LinkOutside, "top/h"},
        {"hard link to the top folder",
         {tb::folder("top"), tb::hard_link("top/h", "top")},
         ArchiveErrorCode::LinkOutside,
         "top/h"},
        {"hard link to a folder",
         {tb::folder("top/dir"), tb::hard_link("top/h", "top/dir")},
         ArchiveErrorCode::EntryCannotBeUnpacked,
         "top/h"},
        {"named pipe", {Entry{Kind::Fifo, "top/pipe", "", 0644}}, ArchiveErrorCode::EntryCannotBeUnpacked, "top/pipe"},
        {"file that is only the top folder", {tb::file("top", "x")}, ArchiveErrorCode::EntryCannotBeUnpacked, "top"},
        {"file where a folder stands",
         {tb::folder("top/dir/"), tb::file("top/dir", "x")},
         ArchiveErrorCode::EntryCannotBeUnpacked,
         "top/dir"},
        {"file below a file",
         {tb::file("top/f", "x"), tb::file("top/f/g", "y")},
         ArchiveErrorCode::EntryCannotBeUnpacked,
         "top/f/g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directory(out());
        // After the top folder is dropped, "top/../escape" resolves to m_scratch/escape and
        // "top/sub/../../up" to m_scratch/up; the checks below show neither was created before the
        // refusal.
        const auto result = extract_bundle_archive(make_tar(c.entries), out());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code) << result.error().message;
        EXPECT_EQ(result.error().entry, c.entry);
        EXPECT_NE(result.error().message.find(c.entry), std::string::npos) << result.error().message;
        expect_outside_untouched();
        EXPECT_FALSE(fs::exists(m_scratch / "escape"));
        EXPECT_FALSE(fs::exists(m_scratch / "up"));
    }
}

// Entries before the refused one stay on disk and later ones are never written, so a failed
// extraction leaves a partial "out" for the caller to remove.
TEST_F(ExtractArchiveTest, StopsAtTheFirstRefusedEntry)
{
    const Bytes package =
        make_tar({tb::file("top/before", "b"), tb::file("top/../bad", "x"), tb::file("top/after", "a")});
    const auto result = extract_bundle_archive(package, out());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ArchiveErrorCode::ParentComponent);
    EXPECT_EQ(tree_of(out()), std::vector<std::string>{"before"});
}

// Failures are sorted by layer: anything wrong with the gzip stream, including a bad checksum, is
// NotGzip; a sound gzip stream whose content is not tar is NotTar; and a tar whose entry data ends
// early is EntryCannotBeUnpacked, naming that entry.
TEST_F(ExtractArchiveTest, RefusesPackagesThatAreNotGzippedTar)
{
    const Bytes tar = make_tar({tb::file("top/a", std::string(5000, 'a')), tb::file("top/b", std::string(5000, 'b'))},
                               Compress::None);
    const Bytes package =
        make_tar({tb::file("top/a", std::string(5000, 'a')), tb::file("top/b", std::string(5000, 'b'))});

    // The second entry's own header (not its pax header) starts with its name; a changed name byte
    // no longer matches the header's checksum.
    Bytes damaged_header = tar;
    const std::string tar_text(tar.begin(), tar.end());
    const std::size_t second_header = tar_text.rfind("top/b");
    // Tar headers start on 512-byte boundaries, so this confirms rfind found a header rather than
    // the name inside data or a pax record.
    ASSERT_EQ(second_header % 512, 0u);
    // Index 4 is the "b" of "top/b", so the stored name becomes "top/c" while the checksum still
    // covers the old byte.
    damaged_header[second_header + 4] = 'c';

    Bytes cut_deflate = package;
    // Keeping only the first half cuts the deflate data before its end and its trailer.
    cut_deflate.resize(package.size() / 2);
    Bytes flipped_deflate = package;
    flipped_deflate[package.size() / 2] ^= 0xff;
    Bytes bad_crc = package;
    // The trailer is the last 8 bytes, CRC-32 at size-8 to size-5 and the length after it, so
    // size-6 flips the CRC's third byte.
    bad_crc[package.size() - 6] ^= 0x01;  // the gzip trailer: CRC-32 then size

    // Past the tar archive's end the reader stops asking; the trailer is checked all the same.
    Bytes padded_tar = tar;
    // 4 << 20 is 4,194,304 zero bytes past the tar end blocks, pushing the trailer far from where
    // tar reading stops, so the extractor must drain the stream to reach the checksum.
    padded_tar.insert(padded_tar.end(), 4 << 20, 0);
    Bytes bad_crc_far_away = gzip(padded_tar);
    bad_crc_far_away[bad_crc_far_away.size() - 6] ^= 0x01;

    Bytes cut_data = tar;
    // Keeps the first 512-byte block and 2000 bytes after it; the expected result shows the cut
    // falls within top/a's 5000 data bytes.
    cut_data.resize(512 + 2000);

    struct Case {
        const char* name;
        Bytes package;
        ArchiveErrorCode code;
        std::string entry;
    };
    // entry stays empty for every stream-level failure; only the truncated-data case names an
    // entry.
    const Case cases[] = {
        {"empty package", {}, ArchiveErrorCode::NotGzip, ""},
        {"plain text", bytes_of("hello, world"), ArchiveErrorCode::NotGzip, ""},
        {"tar without gzip", tar, ArchiveErrorCode::NotGzip, ""},
        {"gzip magic with an unknown method", {0x1f, 0x8b, 0x09, 0, 0, 0, 0, 0, 0, 3}, ArchiveErrorCode::NotGzip, ""},
        {"gzip stream cut short", cut_deflate, ArchiveErrorCode::NotGzip, ""},
        {"gzip stream damaged", flipped_deflate, ArchiveErrorCode::NotGzip, ""},
        {"gzip checksum wrong", bad_crc, ArchiveErrorCode::NotGzip, ""},
        {"gzip checksum wrong after the end of the tar archive", bad_crc_far_away, ArchiveErrorCode::NotGzip, ""},
        {"gzip of text", gzip(bytes_of(std::string(3000, 'z'))), ArchiveErrorCode::NotTar, ""},
        {"gzip of nothing", gzip({}), ArchiveErrorCode::NotTar, ""},
        {"damaged second header", gzip(damaged_header), ArchiveErrorCode::NotTar, ""},
        {"entry data cut short", gzip(cut_data), ArchiveErrorCode::EntryCannotBeUnpacked, "top/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directory(out());
        const auto result = extract_bundle_archive(c.package, out());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code) << result.error().message;
        EXPECT_EQ(result.error().entry, c.entry) << result.error().message;
    }
}

// The package must be accepted in the forms the gzip tool accepts: one member, a tar split at byte
// 1000 (mid-block) into two concatenated members, and a member followed by 700 zero bytes, each
// unpacking to the same two files.
TEST_F(ExtractArchiveTest, ReadsTheGzipStreamAsGzipDoes)
{
    const Bytes tar = make_tar({tb::file("top/a", std::string(3000, 'a')), tb::file("top/b", "b")}, Compress::None);
    const Bytes head(tar.begin(), tar.begin() + 1000);
    const Bytes tail(tar.begin() + 1000, tar.end());
    Bytes two_members = gzip(head);
    const Bytes second = gzip(tail);
    two_members.insert(two_members.end(), second.begin(), second.end());
    Bytes trailing = gzip(tar);
    trailing.insert(trailing.end(), 700, 0);

    struct Case {
        const char* name;
        Bytes package;
    };
    const Case cases[] = {{"one member", gzip(tar)}, {"two members", two_members}, {"zero bytes after it", trailing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::create_directory(out());
        const auto result = extract_bundle_archive(c.package, out());
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_EQ(read_file(out() / "a"), std::string(3000, 'a'));
        EXPECT_EQ(read_file(out() / "b"), "b");
    }
}

// Unlike "gzip of nothing" above, which is NotTar, a tar written with no entries unpacks
// successfully into an empty folder.
TEST_F(ExtractArchiveTest, AcceptsAnArchiveWithNoEntries)
{
    const auto result = extract_bundle_archive(make_tar({}), out());
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_TRUE(tree_of(out()).empty());
}

TEST_F(ExtractArchiveTest, ReportsAMissingDestination)
{
    // The destination is never created by the extractor; its absence is reported with the path in
    // the message.
    const auto result = extract_bundle_archive(make_tar({tb::file("top/a", "a")}), m_scratch / "absent");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ArchiveErrorCode::DestinationUnavailable);
    EXPECT_NE(result.error().message.find("absent"), std::string::npos);
}

}  // namespace
