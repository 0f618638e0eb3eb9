// Installing a bundle: the direct replacement, faults at every stage, a process killed at any step,
// packages that are no bundle, abandoned folders of earlier installations, and the switch to the
// privileged command when the bundle may not be moved.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <regex>

#include "tests/plugins/updater/install/install_test_support.hpp"

namespace vildra::updater::testing {
namespace {
// The mode 0751 differs from the 0700 the installation folders are created with, so the checks can
// see whether the bundle's mode was carried over.
constexpr fs::perms kBundleMode = fs::perms(0751);

// Seam errors are errno values in the system category; the install messages then show them as "(os
// error N)".
std::error_code os_error(int value) { return std::error_code(value, std::system_category()); }

// Only the last path component is compared, so prefixes match folder names regardless of the
// parent.
bool starts_with(const fs::path& path, std::string_view prefix) { return path.filename().native().starts_with(prefix); }

// An advisory lock on a folder as a running installation holds it, for as long as this object lives.
class HeldLock {
public:
    // Takes an exclusive, non-blocking flock on the folder's own descriptor. If the lock is
    // refused the descriptor is closed and held() reports false. The lock lasts until the
    // descriptor is closed in the destructor.
    explicit HeldLock(const fs::path& folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

// SetUp puts the old tree at apps/Vildra AI with kBundleMode and makes an empty tmp folder beside
// apps, which the seams name as the temporary folder.
class InstallBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.path().empty());
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);
        fs::create_directories(m_temp);
    }

    // Default seams: extraction writes kNewTree and privileged commands run through a local shell.
    // Each test then changes only the seam it needs to.
    InstallSeams seams() const
    {
        InstallSeams seams;
        seams.extract = extract_tree(kNewTree);
        seams.run_privileged = run_shell_here();
        seams.temp_folder = m_temp;
        return seams;
    }

    [[nodiscard]] std::expected<void, InstallError> install(const InstallSeams& seams) const
    {
        return install_bundle(kPackage, m_bundle, kLayout, seams);
    }

    // What every failure must leave: the old bundle as it was, and no temporary folder anywhere.
    void expect_old_bundle_and_nothing_else() const
    {
        EXPECT_EQ(read_tree(m_bundle), kOldTree);
        EXPECT_EQ(fs::status(m_bundle).permissions(), kBundleMode);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        EXPECT_TRUE(names_in(m_temp).empty());
    }

    // Members are initialised in declaration order, so m_scratch must come first: the paths below
    // are built from it.
    TempFolder m_scratch{kScratchPrefix, kOpenToAll};
    fs::path m_parent = m_scratch.path() / "apps";
    fs::path m_bundle = m_parent / "Vildra AI";
    fs::path m_temp = m_scratch.path() / "tmp";
};

TEST_F(InstallBundle, ReplacesTheBundleBesideItAndLeavesNoTemporaryFolder)
{
    // A trailing slash and a leading "./" must reach the same bundle. The bundle is rebuilt each
    // round because the previous round replaced it.
    for (const std::string given : {"Vildra AI", "Vildra AI/", "./Vildra AI"}) {
        SCOPED_TRACE(given);
        fs::remove_all(m_bundle);
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);

        InstallSeams seams = this->seams();
        std::vector<std::pair<fs::path, mode_t>> created;
        // The lambda captures the earlier mkdir by value before it is replaced, so it records each
        // call and then still creates the folder.
        seams.files.mkdir = [&created, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
            created.emplace_back(path, mode);
            return real(path, mode);
        };
        // The bundle's write time must come after this mark, so the bundle has to be touched after
        // it was moved into place.
        const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(5);

        const auto result = install_bundle(kPackage, m_parent / given, kLayout, seams);

        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        EXPECT_TRUE(names_in(m_temp).empty());
        // The new bundle folder looks like the old one, not like a private temporary folder, and was
        // touched after it was moved into place.
        EXPECT_EQ(fs::status(m_bundle).permissions(), kBundleMode);
        EXPECT_GT(fs::last_write_time(m_bundle), before);

        // Exactly two folders are made, the backup first and the extraction second. Both sit
        // beside the bundle with mode 0700, named by a prefix and six characters from the 62 of
        // [A-Za-z0-9].
        ASSERT_EQ(created.size(), 2u);
        const std::regex backup_name(R"(\.vildra-backup-[A-Za-z0-9]{6})");
        const std::regex update_name(R"(\.vildra-update-[A-Za-z0-9]{6})");
        EXPECT_TRUE(std::regex_match(created[0].first.filename().native(), backup_name)) << created[0].first;
        EXPECT_TRUE(std::regex_match(created[1].first.filename().native(), update_name)) << created[1].first;
        for (const auto& [path, mode] : created) {
            EXPECT_EQ(path.parent_path(), m_parent);
            EXPECT_EQ(mode, 0700u);
        }
    }
}

TEST_F(InstallBundle, DrawsAnotherNameWhenOneIsTakenAndLeavesTheTakenFolderAlone)
{
    write_tree(m_parent / ".vildra-backup-AAAAAA", {{"theirs", "keep"}});
    write_tree(m_parent / ".vildra-update-AAAAAA", {{"theirs", "keep"}});
    // Another installation is running and holds both.
    const HeldLock backup_lock(m_parent / ".vildra-backup-AAAAAA");
    const HeldLock update_lock(m_parent / ".vildra-update-AAAAAA");
    ASSERT_TRUE(backup_lock.held() && update_lock.held());
    // Draws 0 ("A") six times, then 1 ("B") six times, then 0 again, then 2 ("C").
    std::deque<std::uint32_t> draws;
    for (const std::uint32_t value : {0u, 1u, 0u, 2u})
        draws.insert(draws.end(), 6, value + 62u * 1000u);
    InstallSeams seams = this->seams();
    // Once the queue is empty every draw is 7, so any extra name drawn stays predictable instead
    // of failing.
    seams.random = [&draws] {
        const std::uint32_t value = draws.empty() ? 7u : draws.front();
        if (!draws.empty())
            draws.pop_front();
        return value;
    };
    std::vector<std::string> attempted;
    seams.files.mkdir = [&attempted, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
        attempted.push_back(path.filename().native());
        return real(path, mode);
    };

    const auto result = install(seams);

    ASSERT_TRUE(result) << result.error().message;
    // backup-AAAAAA and update-AAAAAA already exist, so their mkdir fails and six new draws follow
    // each time. The order of draws gives backup-BBBBBB and update-CCCCCC.
    EXPECT_EQ(attempted, (std::vector<std::string>{".vildra-backup-AAAAAA", ".vildra-backup-BBBBBB",
                                                   ".vildra-update-AAAAAA", ".vildra-update-CCCCCC"}));
    EXPECT_EQ(read_tree(m_bundle), kNewTree);
    // The two held folders survive with their contents, while BBBBBB and CCCCCC are gone once the
    // installation succeeds.
    EXPECT_EQ(names_in(m_parent),
              (std::vector<std::string>{".vildra-backup-AAAAAA", ".vildra-update-AAAAAA", "Vildra AI"}));
    EXPECT_EQ(read_tree(m_parent / ".vildra-backup-AAAAAA"), (Tree{{"theirs", "keep"}}));
    EXPECT_EQ(read_tree(m_parent / ".vildra-update-AAAAAA"), (Tree{{"theirs", "keep"}}));
}

// message_holds is a substring the error message must contain, not the whole message.
struct FaultCase {
    const char* name;
    // Changes the seams so that one stage fails; gets the bundle path.
    std::function<void(InstallSeams&, const fs::path& bundle)> inject;
    InstallErrorCode code;
    const char* message_holds;
};

// A rename that fails with `error` when `when` says so, and renames for real otherwise.
void fail_rename(InstallSeams& seams, std::function<bool(const fs::path&, const fs::path&)> when, int error)
{
    // The real rename is captured before it is replaced, so faults can be layered: each wrapper
    // defers to whatever seam stood before it.
    seams.files.rename = [when = std::move(when), error, real = seams.files.rename](const fs::path& from,
                                                                                    const fs::path& to) {
        return when(from, to) ? os_error(error) : real(from, to);
    };
}

// An exchange that fails with `error`; with EINVAL (a file system without it) the two renames serve.
void fail_exchange(InstallSeams& seams, int error)
{
    // Every exchange fails, whatever the paths are.
    seams.files.exchange = [error](const fs::path&, const fs::path&) { return os_error(error); };
}

void fail_mkdir(InstallSeams& seams, std::string_view prefix, int error)
{
    // A mkdir fails only for folders whose name starts with the prefix; all others are created for
    // real.
    seams.files.mkdir = [prefix, error, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
        return starts_with(path, prefix) ? os_error(error) : real(path, mode);
    };
}

// The message fragments carry the errno number on Linux: EXDEV is 18, EIO is 5 and ENOSPC is 28.
// The expected code shows which stage reported the failure.
const FaultCase kFaults[] = {
    {"extraction fails",
     [](InstallSeams& seams, const fs::path&) {
         seams.extract = [](std::span<const std::uint8_t>,
                            const fs::path& extraction) -> std::expected<void, std::string> {
             // A file is written before the failure, so the extraction folder cleaned up
             // afterwards is not empty.
             write_file(extraction / "half-written", "x");
             return std::unexpected(std::string("Unrecognized archive format"));
         };
     },
     InstallErrorCode::Extract, "Unrecognized archive format"},
    {"the exchange crosses file systems", [](InstallSeams& seams, const fs::path&) { fail_exchange(seams, EXDEV); },
     InstallErrorCode::MoveAside, "(os error 18)"},
    {"the exchange meets an I/O error", [](InstallSeams& seams, const fs::path&) { fail_exchange(seams, EIO); },
     InstallErrorCode::MoveAside, "(os error 5)"},
    {"without the exchange, moving aside crosses file systems",
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_exchange(seams, EINVAL);
         // EINVAL on the exchange leads to the two-rename path. Renaming the bundle away then
         // fails with EXDEV, which is reported as MoveAside.
         fail_rename(
             seams, [bundle](const fs::path& from, const fs::path&) { return from == bundle; }, EXDEV);
     },
     InstallErrorCode::MoveAside, "(os error 18)"},
    {"without the exchange, moving the new bundle into place fails",
     [](InstallSeams& seams, const fs::path&) {
         fail_exchange(seams, EOPNOTSUPP);
         // EOPNOTSUPP also leads to the two-rename path. Moving the extracted tree into place then
         // fails, and the old bundle must be restored.
         fail_rename(
             seams, [](const fs::path& from, const fs::path&) { return starts_with(from, ".vildra-update-"); }, EIO);
     },
     InstallErrorCode::Replace, "the old app was put back"},
    {"without the exchange, removing what appeared at the bundle path fails",
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_exchange(seams, EINVAL);
         // Something (an empty folder) takes the bundle path right after the bundle was moved aside.
         seams.files.rename = [bundle, real = seams.files.rename](const fs::path& from, const fs::path& to) {
             const std::error_code error = real(from, to);
             if (!error && from == bundle)
                 fs::create_directory(bundle);
             return error;
         };
         seams.files.remove_all = [bundle, real = seams.files.remove_all](const fs::path& path) {
             return path == bundle ? os_error(EIO) : real(path);
         };
     },
     InstallErrorCode::Replace, "the old app was put back"},
    {"the backup folder cannot be created",
     [](InstallSeams& seams, const fs::path&) { fail_mkdir(seams, ".vildra-backup-", EIO); },
     InstallErrorCode::TempFolder, "(os error 5)"},
    {"the extraction folder cannot be created",
     [](InstallSeams& seams, const fs::path&) { fail_mkdir(seams, ".vildra-update-", ENOSPC); },
     InstallErrorCode::TempFolder, "(os error 28)"},
    {"the privileged replacement fails",
     [](InstallSeams& seams, const fs::path&) {
         // EACCES on the exchange sends the installation to the privileged command. That command
         // fails, so the error is PermissionDenied rather than MoveAside.
         fail_exchange(seams, EACCES);
         seams.run_privileged = [](const std::string&) -> std::expected<void, std::string> {
             return std::unexpected(std::string("the administrator prompt was dismissed (status 126)"));
         };
     },
     InstallErrorCode::PermissionDenied, "Failed to move the new app into place"},
};

TEST_F(InstallBundle, AFaultAtAnyStageKeepsTheOldBundleAndRemovesTheTemporaryFolders)
{
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        InstallSeams seams = this->seams();
        fault.inject(seams, m_bundle);

        const auto result = install(seams);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, fault.code);
        EXPECT_NE(result.error().message.find(fault.message_holds), std::string::npos) << result.error().message;
        expect_old_bundle_and_nothing_else();
    }
}

// Here the message must equal the phrase exactly, whereas in the fault table it only has to
// contain it.
TEST_F(InstallBundle, TheFailedPrivilegedReplacementSaysExactlyWhat)
{
    InstallSeams seams = this->seams();
    fail_exchange(seams, EPERM);
    // An mv that refuses to move the new bundle into place, after the old one was moved aside.
    const fs::path fake_bin = m_scratch.path() / "bin";
    // The fake bin folder comes first in the PATH given to the shell, so the privileged command
    // runs this mv instead of the system one.
    write_script(fake_bin / "mv", kRefusingMv);
    seams.run_privileged = run_shell_here(fake_bin.native() + ":/usr/bin:/bin");

    const auto result = install(seams);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, InstallErrorCode::PermissionDenied);
    EXPECT_EQ(result.error().message, "Failed to move the new app into place");
    expect_old_bundle_and_nothing_else();
}

TEST_F(InstallBundle, WhenTheOldBundleCannotBePutBackItIsKeptWhereTheMessageSays)
{
    InstallSeams seams = this->seams();
    fail_exchange(seams, EINVAL);
    // Both the move of the new tree into place and the move of current_app back to the bundle path
    // fail. The old bundle is left inside its backup folder.
    fail_rename(
        seams,
        [this](const fs::path& from, const fs::path& to) {
            return starts_with(from, ".vildra-update-") || (to == m_bundle && from.filename() == "current_app");
        },
        EIO);

    const auto result = install(seams);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, InstallErrorCode::Replace);
    const std::string marker = "and was kept at ";
    const auto at = result.error().message.find(marker);
    ASSERT_NE(at, std::string::npos) << result.error().message;
    const fs::path kept = result.error().message.substr(at + marker.size());
    // The kept path has the form <parent>/<backup folder>/current_app, hence the two parent_path
    // steps.
    EXPECT_EQ(kept.parent_path().parent_path(), m_parent);
    EXPECT_EQ(read_tree(kept), kOldTree);
    // Only the folder holding the old bundle stays; the extraction folder is gone.
    EXPECT_EQ(names_in(m_parent), std::vector<std::string>{kept.parent_path().filename().native()});
}

struct DeniedCase {
    const char* name;
    std::function<void(InstallSeams&, const fs::path& bundle)> deny;
};

// Each case is denied at a different point, and each must end in a single privileged command that
// succeeds.
const DeniedCase kDenied[] = {
    {"the bundle folder may not be changed",
     [](InstallSeams& seams, const fs::path&) {
         seams.files.check_writable = [](const fs::path&) { return os_error(EACCES); };
         // An exchange error here would fail the test, so the success of this case shows that a
         // refused writability check skips the exchange entirely.
         seams.files.exchange = [](const fs::path&, const fs::path&) { return os_error(EIO); };  // never reached
     }},
    {"the exchange is refused", [](InstallSeams& seams, const fs::path&) { fail_exchange(seams, EPERM); }},
    {"without the exchange, the move aside is refused",
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_exchange(seams, EINVAL);
         fail_rename(
             seams, [bundle](const fs::path& from, const fs::path&) { return from == bundle; }, EACCES);
     }},
};

TEST_F(InstallBundle, APermissionDeniedMoveGoesThroughThePrivilegedCommand)
{
    for (const auto& denied : kDenied) {
        SCOPED_TRACE(denied.name);
        fs::remove_all(m_bundle);
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);
        InstallSeams seams = this->seams();
        denied.deny(seams, m_bundle);
        std::vector<std::string> commands;
        // Each command is recorded before it is passed to the real shell, so the test can count
        // exactly one privileged run per install.
        seams.run_privileged = [&commands, run = run_shell_here()](const std::string& command) {
            commands.push_back(command);
            return run(command);
        };

        const auto result = install(seams);

        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(commands.size(), 1u);
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(fs::status(m_bundle).permissions(), kBundleMode);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        EXPECT_TRUE(names_in(m_temp).empty());
    }
}

// Calls `after` once each file operation of the installation (and the extraction) has been done.
void after_every_step(InstallSeams& seams, const std::function<void()>& after)
{
    // Each wrapper performs the real operation first and then calls after, so after sees the state
    // the step left. The step's result is passed back unchanged.
    auto& files = seams.files;
    files.rename = [after, real = files.rename](const fs::path& from, const fs::path& to) {
        const auto error = real(from, to);
        after();
        return error;
    };
    files.exchange = [after, real = files.exchange](const fs::path& a, const fs::path& b) {
        const auto error = real(a, b);
        after();
        return error;
    };
    files.remove_all = [after, real = files.remove_all](const fs::path& path) {
        const auto error = real(path);
        after();
        return error;
    };
    files.mkdir = [after, real = files.mkdir](const fs::path& path, mode_t mode) {
        const auto error = real(path, mode);
        after();
        return error;
    };
    seams.extract = [after, real = seams.extract](std::span<const std::uint8_t> package, const fs::path& extraction) {
        auto result = real(package, extraction);
        after();
        return result;
    };
}

TEST_F(InstallBundle, TheBundlePathHoldsALaunchableBundleAfterEveryStep)
{
    InstallSeams seams = this->seams();
    std::vector<bool> seen;
    // launchable is checked after every file operation and after extraction, so the bundle path
    // must never be empty or half-replaced in between.
    after_every_step(seams, [&] { seen.push_back(launchable(m_bundle)); });

    const auto result = install(seams);

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_tree(m_bundle), kNewTree);
    // At least four observations are required, so the check cannot pass merely because few steps
    // were wrapped.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST_F(InstallBundle, AProcessKilledAtAnyStepLeavesALaunchableBundleAndTheNextInstallationCleansUp)
{
    bool finished = false;
    int kills = 0;
    // Round k kills the child right after its k-th step. The loop ends at the first round whose
    // child exits on its own, meaning the installation finished in fewer than k steps; 30 bounds
    // the search.
    for (int kill_after = 1; !finished && kill_after < 30; ++kill_after) {
        SCOPED_TRACE(kill_after);
        fs::remove_all(m_parent);
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);

        // The installation runs in a child process, so raise(SIGKILL) ends only that process while
        // the test goes on to inspect the result.
        const auto child = vildra::testing::run_in_child([&] {
            InstallSeams seams = this->seams();
            int steps = 0;
            after_every_step(seams, [&] {
                if (++steps == kill_after)
                    raise(SIGKILL);
            });
            (void)install(seams);
        });
        finished = child.exited;
        kills += child.exited ? 0 : 1;
        // Any ending other than a normal exit or SIGKILL fails the test, and the child's error
        // output is printed with it.
        EXPECT_TRUE(child.exited || child.signal == SIGKILL) << child.err;
        EXPECT_TRUE(launchable(m_bundle)) << "after step " << kill_after;

        // The next launch's installation removes what the killed one left and installs the update.
        const auto next = install(seams());
        ASSERT_TRUE(next) << next.error().message;
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
    }
    EXPECT_TRUE(finished) << "the installation was killed at every step tried";
    // Two folders made, the extraction, the exchange and the removals: each was a place to die.
    EXPECT_GE(kills, 4);
}

struct NoBundleCase {
    const char* name;
    Tree package;
    const char* message;
};

// Taken together the cases require an executable file named vildra and a .vildra-bundle marker
// beside it, both at the top of the extraction. A bundle one folder level down is refused. Where
// both are missing the executable is reported first.
const NoBundleCase kNoBundles[] = {
    {"an empty package", {}, "the package is no application bundle: it holds no executable file vildra"},
    {"a top folder only (an extra folder level)",
     {{"Vildra AI.app/", ""}},
     "the package is no application bundle: it holds no executable file vildra"},
    {"the bundle one folder level down",
     {{"Vildra AI.app/", ""}, {"Vildra AI.app/.vildra-bundle", ""}, {"Vildra AI.app/vildra", "new program"}},
     "the package is no application bundle: it holds no executable file vildra"},
    {"no marker",
     {{"vildra", "new program"}, {"lib/", ""}},
     "the package is no application bundle: it holds no .vildra-bundle beside vildra"},
    {"no executable",
     {{".vildra-bundle", ""}, {"other", "x"}},
     "the package is no application bundle: it holds no executable file vildra"},
    {"the executable is a folder",
     {{".vildra-bundle", ""}, {"vildra/", ""}},
     "the package is no application bundle: it holds no executable file vildra"},
};

TEST_F(InstallBundle, APackageThatIsNoBundleIsRefusedAndTheOldBundleStays)
{
    for (const auto& c : kNoBundles) {
        SCOPED_TRACE(c.name);
        InstallSeams seams = this->seams();
        seams.extract = extract_tree(c.package);

        const auto result = install(seams);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, InstallErrorCode::NotABundle);
        EXPECT_EQ(result.error().message, c.message);
        expect_old_bundle_and_nothing_else();
    }
}

TEST_F(InstallBundle, AFileWithoutAnExecuteBitIsNoExecutable)
{
    InstallSeams seams = this->seams();
    seams.extract = [](std::span<const std::uint8_t> package, const fs::path& extraction) {
        auto written = extract_tree(kNewTree)(package, extraction);
        // Mode 0644 removes every execute bit, while the file still exists with its content.
        fs::permissions(extraction / "vildra", fs::perms(0644));
        return written;
    };

    const auto result = install(seams);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, InstallErrorCode::NotABundle);
    expect_old_bundle_and_nothing_else();
}

// Folders with an installation prefix that no one holds a lock on are removed. A folder that is
// held, a symlink to a folder, a plain file with the prefix, and any other name are all kept.
TEST_F(InstallBundle, RemovesFoldersThatAbandonedInstallationsLeftAndKeepsLiveOnes)
{
    write_tree(m_parent / ".vildra-update-Ab3dE9", {{"vildra", "half an update"}});
    write_tree(m_parent / ".vildra-backup-Zz0Yy1", {});
    write_tree(m_parent / ".vildra-backup-live01", {{"current_app/", ""}});
    const HeldLock live(m_parent / ".vildra-backup-live01");
    ASSERT_TRUE(live.held());
    // Neither another kind of name, nor a link to a folder elsewhere, nor a file is touched.
    write_tree(m_parent / "Other App", {{"data", "keep"}});
    write_tree(m_scratch.path() / "elsewhere", {{"data", "keep"}});
    // The link points at a folder outside apps. It must stay, and the folder it points to must
    // keep its contents.
    fs::create_directory_symlink(m_scratch.path() / "elsewhere", m_parent / ".vildra-update-link00");
    write_file(m_parent / ".vildra-backup-file00", "keep");

    const auto result = install(seams());

    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_tree(m_bundle), kNewTree);
    EXPECT_EQ(names_in(m_parent), (std::vector<std::string>{".vildra-backup-file00", ".vildra-backup-live01",
                                                            ".vildra-update-link00", "Other App", "Vildra AI"}));
    EXPECT_EQ(read_tree(m_parent / ".vildra-backup-live01"), (Tree{{"current_app/", ""}}));
    EXPECT_EQ(read_tree(m_scratch.path() / "elsewhere"), (Tree{{"data", "keep"}}));
}

}  // namespace
}  // namespace vildra::updater::testing
