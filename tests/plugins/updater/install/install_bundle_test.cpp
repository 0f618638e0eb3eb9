// Installing a bundle: the direct replacement, faults at every stage, and the switch to the privileged
// command when the bundle may not be moved.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <regex>

#include "tests/plugins/updater/install/install_test_support.hpp"

namespace vildra::updater::testing {
namespace {
constexpr fs::perms kBundleMode = fs::perms(0751);

std::error_code os_error(int value)
{
    return std::error_code(value, std::system_category());
}

bool starts_with(const fs::path& path, std::string_view prefix)
{
    return path.filename().native().starts_with(prefix);
}

class InstallBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.path().empty());
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);
        fs::create_directories(m_temp);
    }

    InstallSeams seams() const
    {
        InstallSeams seams;
        seams.extract = extract_tree(kNewTree);
        seams.run_privileged = run_shell_here();
        seams.temp_folder = m_temp;
        return seams;
    }

    std::expected<void, InstallError> install(const InstallSeams& seams) const
    {
        return install_bundle(kPackage, m_bundle, seams);
    }

    // What every failure must leave: the old bundle as it was, and no temporary folder anywhere.
    void expect_old_bundle_and_nothing_else() const
    {
        EXPECT_EQ(read_tree(m_bundle), kOldTree);
        EXPECT_EQ(fs::status(m_bundle).permissions(), kBundleMode);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        EXPECT_TRUE(names_in(m_temp).empty());
    }

    ScratchFolder m_scratch;
    fs::path m_parent = m_scratch.path() / "apps";
    fs::path m_bundle = m_parent / "Vildra AI";
    fs::path m_temp = m_scratch.path() / "tmp";
};

TEST_F(InstallBundle, ReplacesTheBundleBesideItAndLeavesNoTemporaryFolder)
{
    for (const std::string given : {"Vildra AI", "Vildra AI/", "./Vildra AI"}) {
        SCOPED_TRACE(given);
        fs::remove_all(m_bundle);
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);

        InstallSeams seams = this->seams();
        std::vector<std::pair<fs::path, mode_t>> created;
        seams.files.mkdir = [&created, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
            created.emplace_back(path, mode);
            return real(path, mode);
        };
        const auto before = fs::file_time_type::clock::now() - std::chrono::minutes(5);

        const auto result = install_bundle(kPackage, m_parent / given, seams);

        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        EXPECT_TRUE(names_in(m_temp).empty());
        // The new bundle folder looks like the old one, not like a private temporary folder, and was
        // touched after it was moved into place.
        EXPECT_EQ(fs::status(m_bundle).permissions(), kBundleMode);
        EXPECT_GT(fs::last_write_time(m_bundle), before);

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
    // Draws 0 ("A") six times, then 1 ("B") six times, then 0 again, then 2 ("C").
    std::deque<std::uint32_t> draws;
    for (const std::uint32_t value : {0u, 1u, 0u, 2u})
        draws.insert(draws.end(), 6, value + 62u * 1000u);
    InstallSeams seams = this->seams();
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
    EXPECT_EQ(attempted, (std::vector<std::string>{".vildra-backup-AAAAAA", ".vildra-backup-BBBBBB",
                                                   ".vildra-update-AAAAAA", ".vildra-update-CCCCCC"}));
    EXPECT_EQ(read_tree(m_bundle), kNewTree);
    EXPECT_EQ(names_in(m_parent),
              (std::vector<std::string>{".vildra-backup-AAAAAA", ".vildra-update-AAAAAA", "Vildra AI"}));
    EXPECT_EQ(read_tree(m_parent / ".vildra-backup-AAAAAA"), (Tree{{"theirs", "keep"}}));
    EXPECT_EQ(read_tree(m_parent / ".vildra-update-AAAAAA"), (Tree{{"theirs", "keep"}}));
}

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
    seams.files.rename = [when = std::move(when), error, real = seams.files.rename](const fs::path& from,
                                                                                     const fs::path& to) {
        return when(from, to) ? os_error(error) : real(from, to);
    };
}

void fail_mkdir(InstallSeams& seams, std::string_view prefix, int error)
{
    seams.files.mkdir = [prefix, error, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
        return starts_with(path, prefix) ? os_error(error) : real(path, mode);
    };
}

const FaultCase kFaults[] = {
    {"extraction fails",
     [](InstallSeams& seams, const fs::path&) {
         seams.extract = [](std::span<const std::uint8_t>,
                            const fs::path& extraction) -> std::expected<void, std::string> {
             write_file(extraction / "half-written", "x");
             return std::unexpected(std::string("Unrecognized archive format"));
         };
     },
     InstallErrorCode::Extract, "Unrecognized archive format"},
    {"moving aside crosses file systems",
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_rename(seams, [bundle](const fs::path& from, const fs::path&) { return from == bundle; }, EXDEV);
     },
     InstallErrorCode::MoveAside, "(os error 18)"},
    {"moving aside meets an I/O error",
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_rename(seams, [bundle](const fs::path& from, const fs::path&) { return from == bundle; }, EIO);
     },
     InstallErrorCode::MoveAside, "(os error 5)"},
    {"moving the new bundle into place fails",
     [](InstallSeams& seams, const fs::path&) {
         fail_rename(
             seams, [](const fs::path& from, const fs::path&) { return starts_with(from, ".vildra-update-"); }, EIO);
     },
     InstallErrorCode::Replace, "the old app was put back"},
    {"removing what appeared at the bundle path fails",
     [](InstallSeams& seams, const fs::path& bundle) {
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
     [](InstallSeams& seams, const fs::path& bundle) {
         fail_rename(seams, [bundle](const fs::path& from, const fs::path&) { return from == bundle; }, EACCES);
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

TEST_F(InstallBundle, TheFailedPrivilegedReplacementSaysExactlyWhat)
{
    InstallSeams seams = this->seams();
    fail_rename(seams, [this](const fs::path& from, const fs::path&) { return from == m_bundle; }, EPERM);
    // An mv that refuses to move the new bundle into place, after the old one was moved aside.
    const fs::path fake_bin = m_scratch.path() / "bin";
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
    fail_rename(seams,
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
    EXPECT_EQ(kept.parent_path().parent_path(), m_parent);
    EXPECT_EQ(read_tree(kept), kOldTree);
    // Only the folder holding the old bundle stays; the extraction folder is gone.
    EXPECT_EQ(names_in(m_parent), std::vector<std::string>{kept.parent_path().filename().native()});
}

TEST_F(InstallBundle, APermissionDeniedMoveGoesThroughThePrivilegedCommand)
{
    for (const int denied : {EACCES, EPERM}) {
        SCOPED_TRACE(denied);
        fs::remove_all(m_bundle);
        write_tree(m_bundle, kOldTree);
        fs::permissions(m_bundle, kBundleMode);
        InstallSeams seams = this->seams();
        fail_rename(seams, [this](const fs::path& from, const fs::path&) { return from == m_bundle; }, denied);
        std::vector<std::string> commands;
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

}  // namespace
}  // namespace vildra::updater::testing
