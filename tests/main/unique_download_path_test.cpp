// The collision-free naming in the Downloads folder: stems and extensions, the order of candidates, what
// counts as taken (names of downloads in flight among them), the 999 limit, and which folder is used.
#include "src/main/unique_download_path.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/main/download_test_support.hpp"

namespace vildra::desktop {
namespace {

using testing::entries;
using testing::table_environment;
using testing::TempFolder;
using testing::write_file;

// The table pins the split at the last dot, with the dot kept in the extension. A dot at the very
// start does not begin an extension, so ".env" has none. Names that are empty or made only of "."
// or ".." fall back to the stem "download". "..x" and "..." show that only the last dot counts.
TEST(SplitDownloadName, StemAndExtension)
{
    struct Case {
        std::string_view name, stem, extension;
    };
    constexpr Case cases[] = {
        {"report.pdf", "report", ".pdf"},
        {"archive.tar.gz", "archive.tar", ".gz"},
        {".env", ".env", ""},
        {"noext", "noext", ""},
        {"a.", "a", "."},
        {"vildra-download", "vildra-download", ""},
        {"", "download", ""},
        {".", "download", ""},
        {"..", "download", ""},
        {"...", "..", "."},
        {"..x", ".", ".x"},
        {"a..b", "a.", ".b"},
        {"my%20file.zip", "my%20file", ".zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Percent escapes such as %20 are not decoded: the split works on the bytes as given.
        const auto parts = split_download_name(c.name);
        EXPECT_EQ(parts.stem, c.stem);
        EXPECT_EQ(parts.extension, c.extension);
    }
}

// Number 1 returns the name unchanged, and that holds even for the empty name, which stays "".
// From 2 up, " (n)" goes between stem and extension, so the fallback stem "download" only shows in
// numbered forms. For example, ".." with 5 gives "download (5)".
TEST(DownloadCandidateName, PlainNameThenNumberedFormsBeforeTheExtension)
{
    struct Case {
        std::string_view name;
        int number;
        std::string_view candidate;
    };
    constexpr Case cases[] = {
        {"report.pdf", 1, "report.pdf"},
        {"report.pdf", 2, "report (2).pdf"},
        {"report.pdf", 3, "report (3).pdf"},
        {"report.pdf", 999, "report (999).pdf"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"archive.tar.gz", 999, "archive.tar (999).gz"},
        {".env", 2, ".env (2)"},
        {".env", 999, ".env (999)"},
        {"noext", 10, "noext (10)"},
        {"a.", 2, "a (2)."},
        {"a.", 999, "a (999)."},
        {"vildra-download", 2, "vildra-download (2)"},
        {"", 1, ""},
        {"", 2, "download (2)"},
        {"..", 5, "download (5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(c.number));
        EXPECT_EQ(download_candidate_name(c.name, c.number), c.candidate);
    }
}

// Each test gets a fresh, empty temporary folder.
class CandidatesInAFolder : public ::testing::Test {
protected:
    TempFolder m_folder{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::string free_path(std::string_view name, int from = 1)
    {
        auto free = first_free_candidate(m_folder.text(), name, from);
        return free ? free->path : "<none>";
    }
};

TEST_F(CandidatesInAFolder, FreeNameIsTheFolderJoinedWithTheName)
{
    EXPECT_EQ(free_path("report.pdf"), m_folder / "report.pdf");
    // Looking for a free name only examines the folder: no placeholder file is left behind.
    EXPECT_EQ(entries(m_folder.text()), std::vector<std::string>{});  // nothing is created
}

TEST_F(CandidatesInAFolder, TakenNamesAreSkippedInOrder)
{
    write_file(m_folder / "report.pdf");
    EXPECT_EQ(free_path("report.pdf"), m_folder / "report (2).pdf");
    write_file(m_folder / "report (2).pdf");
    EXPECT_EQ(free_path("report.pdf"), m_folder / "report (3).pdf");
    // The first free number wins, not the one after the highest.
    write_file(m_folder / "report (3).pdf");
    // With (3) still on disk and (2) removed, the search stops at the gap instead of going past
    // the highest taken number.
    std::filesystem::remove(m_folder / "report (2).pdf");
    EXPECT_EQ(free_path("report.pdf"), m_folder / "report (2).pdf");
}

TEST_F(CandidatesInAFolder, FolderAndLinksCountAsTakenWhenTheyResolve)
{
    // A folder of the same name counts as taken, not just a regular file.
    std::filesystem::create_directory(m_folder / "report.pdf");
    EXPECT_EQ(free_path("report.pdf"), m_folder / "report (2).pdf");

    write_file(m_folder / "target");
    // A link whose target exists counts as taken, as if the target itself sat under the link's
    // name.
    std::filesystem::create_symlink(m_folder / "target", m_folder / "linked.txt");
    EXPECT_EQ(free_path("linked.txt"), m_folder / "linked (2).txt");

    // A link that points nowhere cannot be followed: it counts as absent.
    std::filesystem::create_symlink(m_folder / "missing", m_folder / "dangling.txt");
    EXPECT_EQ(free_path("dangling.txt"), m_folder / "dangling.txt");
}

TEST(DownloadNamesInFlight, PathIsHeldWhileItsClaimLives)
{
    // The set tracks paths by their text alone: "/d/..." never has to exist on disk.
    DownloadNamesInFlight in_flight;
    {
        auto claim = in_flight.claim("/d/report.csv");
        ASSERT_TRUE(claim.has_value());
        EXPECT_EQ(claim->path(), "/d/report.csv");
        EXPECT_TRUE(in_flight.holds("/d/report.csv"));
        EXPECT_FALSE(in_flight.holds("/d/report (2).csv"));
        EXPECT_FALSE(in_flight.claim("/d/report.csv").has_value());  // one download per path
        // Moving a claim moves the hold; the emptied one releases nothing when it goes.
        {
            auto moved = std::move(*claim);
            claim.reset();
            EXPECT_TRUE(in_flight.holds("/d/report.csv"));
        }
        // Leaving the block destroyed `moved`, the only live owner, so the hold ends here even
        // though `claim` was emptied earlier.
        EXPECT_FALSE(in_flight.holds("/d/report.csv"));
    }
    // Once released, the same path can be claimed again.
    EXPECT_TRUE(in_flight.claim("/d/report.csv").has_value());
}

TEST(DownloadNamesInFlight, ClaimOutlivingItsSetReleasesNothing)
{
    auto in_flight = std::make_unique<DownloadNamesInFlight>();
    auto claim = in_flight->claim("/d/a.zip");
    ASSERT_TRUE(claim.has_value());
    // The claim now outlives the set that issued it. Its later destruction must not reach the
    // destroyed set.
    in_flight.reset();
    // A later set holding the same path is not the claim's: dropping the old claim leaves it held.
    DownloadNamesInFlight later;
    auto held = later.claim("/d/a.zip");
    // Dropping the orphaned claim happens while `later` holds the same path text.
    claim.reset();
    EXPECT_TRUE(later.holds("/d/a.zip"));
}

TEST_F(CandidatesInAFolder, NamesInFlightCountAsTaken)
{
    DownloadNamesInFlight in_flight;
    const auto free_beside = [&](std::string_view name) {
        auto free = first_free_candidate(m_folder.text(), name, 1, &in_flight);
        return free ? free->path : "<none>";
    };
    // Trace: the plain name is held in flight, (2) exists on disk, and (3) is held in flight, so
    // the first free number is 4.
    auto first = in_flight.claim(m_folder / "report.csv");
    EXPECT_EQ(free_beside("report.csv"), m_folder / "report (2).csv");
    write_file(m_folder / "report (2).csv");
    auto third = in_flight.claim(m_folder / "report (3).csv");
    EXPECT_EQ(free_beside("report.csv"), m_folder / "report (4).csv");
    // Without the set only the folder counts.
    EXPECT_EQ(free_path("report.csv"), m_folder / "report.csv");
    first.reset();
    EXPECT_EQ(free_beside("report.csv"), m_folder / "report.csv");
    // Claims create no files: only the one written by the test is in the folder.
    EXPECT_EQ(entries(m_folder.text()), std::vector<std::string>{"report (2).csv"});
}

TEST(ClaimDownloadPath, HoldsTheChoiceInTheDownloadsFolderUntilDropped)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::filesystem::create_directory(home / "Downloads");
    // Only HOME is set, so the search runs in <home>/Downloads.
    const auto environment = table_environment({{"HOME", home.text()}});
    DownloadNamesInFlight in_flight;
    auto first = claim_download_path("a.txt", environment, in_flight);
    // The first claim still holds a.txt, so the second call moves on to (2).
    auto second = claim_download_path("a.txt", environment, in_flight);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->path(), home / "Downloads/a.txt");
    EXPECT_EQ(second->path(), home / "Downloads/a (2).txt");
    // Passing the set makes both live claims count as taken, which gives (3). Without it the plain
    // name would be free, since nothing is on disk.
    EXPECT_EQ(unique_download_path("a.txt", environment, &in_flight), home / "Downloads/a (3).txt");
    second.reset();
    // Releasing the second claim frees (2) again, while a.txt stays held by `first`.
    EXPECT_EQ(unique_download_path("a.txt", environment, &in_flight), home / "Downloads/a (2).txt");
    EXPECT_TRUE(entries(home / "Downloads").empty());
}

TEST_F(CandidatesInAFolder, StartsFromTheNumberAsked)
{
    // The start number is used as given: the plain name is free but is not offered when starting
    // at 2.
    EXPECT_EQ(free_path("a.txt", 2), m_folder / "a (2).txt");
    write_file(m_folder / "a (5).txt");
    EXPECT_EQ(free_path("a.txt", 5), m_folder / "a (6).txt");
    // The returned number is the one whose candidate was free, here exactly the start.
    auto free = first_free_candidate(m_folder.text(), "a.txt", 7);
    ASSERT_TRUE(free.has_value());
    EXPECT_EQ(free->number, 7);
    // A start above the 999 limit finds nothing, even in an empty folder.
    EXPECT_EQ(free_path("a.txt", 1000), "<none>");
}

TEST_F(CandidatesInAFolder, NoNumberAbove999IsTried)
{
    write_file(m_folder / "x.bin");
    // With the plain name and 2 through 998 taken, 999 is the only candidate left.
    for (int n = 2; n <= 998; ++n)
        write_file(m_folder / ("x (" + std::to_string(n) + ").bin"));
    auto last = first_free_candidate(m_folder.text(), "x.bin");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->path, m_folder / "x (999).bin");
    EXPECT_EQ(last->number, 999);

    write_file(m_folder / "x (999).bin");
    EXPECT_EQ(free_path("x.bin"), "<none>");
    // No candidate past 999 was ever written, so the search gave up instead of creating 1000.
    EXPECT_FALSE(download_path_exists(m_folder / "x (1000).bin"));
}

TEST_F(CandidatesInAFolder, UnreadableAttributesCountAsAbsent)
{
    write_file(m_folder / "a");
    EXPECT_TRUE(download_path_exists(m_folder / "a"));
    // Only the part before the NUL would reach the system, and that part exists.
    EXPECT_FALSE(download_path_exists(m_folder / std::string("a\0b", 3)));
    // A single name of 300 bytes is longer than the usual 255-byte limit, so its attributes cannot
    // be read and it reads as absent.
    EXPECT_FALSE(download_path_exists(m_folder / std::string(300, 'n')));
    // Going below a regular file cannot be resolved, so this too reads as absent instead of as an
    // error.
    EXPECT_FALSE(download_path_exists(m_folder / "a/below-a-file"));
    EXPECT_FALSE(download_path_exists(m_folder / "absent"));
}

// Makes `folder` the working folder for the object's lifetime.
class WorkingFolder {
public:
    // The previous folder is captured before the change so the destructor can go back to it.
    explicit WorkingFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // Copying is deleted so the previous folder is restored only once.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// Which folder unique_download_path resolves.
TEST(UniqueDownloadPath, FolderRule)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::filesystem::create_directory(home / "Downloads");
    TempFolder other{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    // `other` is the TMPDIR in several cases. Only the last case points XDG_CONFIG_HOME at it, so
    // its user-dirs.dirs is read only there.
    write_file(other / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/elsewhere\"\n");
    // A name no other program leaves in /tmp or the working folder.
    const std::string name = "vildra-folder-rule-" + std::to_string(::getpid()) + ".pdf";
    // An empty TMPDIR gives a path relative to the working folder: one the test controls.
    TempFolder working{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    // This is declared after `working`, so it is destroyed first: the old working folder is
    // restored before the temporary one is removed.
    WorkingFolder in_working(working.text());

    struct Case {
        const char* what;
        environment::Environment environment;
        std::string expected;
    };
    // A set HOME wins over the table's second argument. An empty HOME falls back to that
    // argument's Downloads, and with both empty TMPDIR is used. An empty TMPDIR yields a bare
    // relative name, and no TMPDIR yields /tmp. A user-dirs.dirs entry replaces <home>/Downloads
    // even for a folder that does not exist.
    const Case cases[] = {
        {"HOME set", table_environment({{"HOME", home.text()}, {"TMPDIR", other.text()}}, "/db-home"),
         home / ("Downloads/" + name)},
        {"HOME empty: the user database", table_environment({{"HOME", ""}, {"TMPDIR", other.text()}}, home.text()),
         home / ("Downloads/" + name)},
        {"no home at all: TMPDIR", table_environment({{"HOME", ""}, {"TMPDIR", other.text()}}, ""), other / name},
        {"no entry in the user database: TMPDIR", table_environment({{"TMPDIR", other.text()}}), other / name},
        {"empty TMPDIR is taken as it is", table_environment({{"TMPDIR", ""}}), name},
        {"no TMPDIR: /tmp", table_environment({}), "/tmp/" + name},
        {"user-dirs.dirs names another folder",
         table_environment({{"HOME", home.text()}, {"XDG_CONFIG_HOME", other.text()}}), "/srv/elsewhere/" + name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unique_download_path(name, c.environment).value_or("<none>"), c.expected);
    }

    // The relative candidate is checked where it would be written.
    write_file(working / name);
    // The bare name now exists in the working folder, so numbering moves to (2). The result stays
    // relative, with no folder prefix.
    EXPECT_EQ(unique_download_path(name, table_environment({{"TMPDIR", ""}})).value_or("<none>"),
              "vildra-folder-rule-" + std::to_string(::getpid()) + " (2).pdf");
}

TEST(UniqueDownloadPath, NumbersInTheResolvedFolderAndGivesUpAfter999)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    const std::string downloads = home / "Downloads";
    std::filesystem::create_directory(downloads);
    // The trailing slash on HOME must not produce a doubled slash in the joined path.
    const auto environment = table_environment({{"HOME", home.text() + "/"}});

    EXPECT_EQ(unique_download_path("v", environment).value_or("<none>"), downloads + "/v");
    write_file(downloads + "/v");
    EXPECT_EQ(unique_download_path("v", environment).value_or("<none>"), downloads + "/v (2)");
    for (int n = 2; n <= 999; ++n)
        write_file(downloads + "/v (" + std::to_string(n) + ")");
    // Every candidate from the plain name to (999) is taken, so no path is returned.
    EXPECT_FALSE(unique_download_path("v", environment).has_value());
}

TEST(UniqueDownloadPath, MissingFolderIsNeitherCreatedNorExamined)
{
    TempFolder home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    // Downloads was never created, yet the path under it is still returned, because nothing was
    // found to collide with.
    EXPECT_EQ(unique_download_path("a.txt", table_environment({{"HOME", home.text()}})).value_or("<none>"),
              home / "Downloads/a.txt");
    EXPECT_FALSE(std::filesystem::exists(home / "Downloads"));
}

}  // namespace
}  // namespace vildra::desktop
