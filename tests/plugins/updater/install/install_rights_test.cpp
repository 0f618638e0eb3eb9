// Installing with real permissions and real file systems: an unprivileged user facing a folder it may
// not write, and a bundle on a file system other than the temporary folder's. These need root (to
// change user and to mount) and skip, saying why, without it.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/plugins/updater/install/install_test_support.hpp"

namespace vildra::updater::testing {
namespace {

constexpr uid_t kNobody = 65534;
// The system bundle's group: neither root's nor the user's, so that taking it over can be seen.
constexpr gid_t kBundleGroup = 4242;
constexpr int kSkipStatus = 77;

// Ends the child, saying why the test cannot run here.
[[noreturn]] void skip_child(const std::string& reason)
{
    const std::string line = "skip: " + reason + ": " + std::strerror(errno);
    (void)!write(STDOUT_FILENO, line.data(), line.size());
    _exit(kSkipStatus);
}

// Gives the child a mount table of its own, so that what it mounts goes when it ends.
void enter_private_mounts()
{
    if (unshare(CLONE_NEWNS) != 0)
        skip_child("cannot make a mount namespace");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        skip_child("cannot make the mounts private");
}

void mount_tmpfs(const fs::path& where, const char* options)
{
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0)
        skip_child("cannot mount a tmpfs");
}

// Acts as the unprivileged user from here on, as `setpriv --reuid=65534 --regid=65534 --clear-groups`
// would, but keeps root as the saved user id so that the stand-in for pkexec can regain it, as the
// set-user-id pkexec does.
void become_nobody()
{
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, 0) != 0 || setresuid(kNobody, kNobody, 0) != 0)
        skip_child("cannot change user");
}

// The pkexec stand-in: regains root and runs the command through /bin/sh -c with `path_variable`.
auto run_shell_as_root(std::string path_variable)
{
    return [path_variable = std::move(path_variable)](const std::string& command) -> std::expected<void, std::string> {
        const pid_t pid = fork();
        if (pid == 0) {
            if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0)
                _exit(126);
            const std::string path = "PATH=" + path_variable;
            char* const environment[] = {const_cast<char*>(path.c_str()), nullptr};
            execle("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr), environment);
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::unexpected(std::string("the command failed"));
        return {};
    };
}

// Prints the outcome of an installation and the folders it created, one a line.
void report(const std::expected<void, InstallError>& result, const std::vector<fs::path>& created)
{
    std::ostringstream out;
    out << (result ? std::string("ok") : "error " + result.error().message) << "\n";
    for (const auto& path : created)
        out << "created " << path.parent_path().native() << "\n";
    const std::string text = out.str();
    (void)!write(STDOUT_FILENO, text.data(), text.size());
}

InstallSeams recording_seams(std::vector<fs::path>& created)
{
    InstallSeams seams;
    seams.extract = extract_tree(kNewTree);
    seams.files.mkdir = [&created, real = seams.files.mkdir](const fs::path& path, mode_t mode) {
        const std::error_code error = real(path, mode);
        if (!error)
            created.push_back(path);
        return error;
    };
    return seams;
}

// Every entry at and below `root` (links themselves, not what they point to) has that owner and group.
void expect_owned_by(const fs::path& root, uid_t owner, gid_t group)
{
    std::vector<fs::path> paths{root};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.push_back(entry.path());
    for (const auto& path : paths) {
        struct stat status { };
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_uid, owner) << path;
        EXPECT_EQ(status.st_gid, group) << path;
    }
}

class InstallWithRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, to act as another user and to mount file systems";
        ASSERT_FALSE(m_scratch.path().empty());
    }

    // Runs `body` in a child; skips the test when the child says it cannot run here.
    vildra::testing::ChildResult run_child(const std::function<void()>& body)
    {
        auto result = vildra::testing::run_in_child(body);
        EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
        return result;
    }

    TempFolder m_scratch{kScratchPrefix, kOpenToAll};
    fs::path m_parent = m_scratch.path() / "apps";
    fs::path m_bundle = m_parent / "Vildra AI";
    fs::path m_temp = m_scratch.path() / "tmp";
    fs::path m_fake_bin = m_scratch.path() / "bin";
};

struct RightsCase {
    const char* name;
    bool parent_writable;    // the unprivileged user owns the parent folder (but not the bundle)
    bool temp_on_own_tmpfs;  // the temporary folder is on a file system of its own
    bool mv_refuses;         // the privileged command's mv refuses to move the new bundle in
    const char* outcome;     // the child's first line
    bool folders_beside;     // where the temporary folders were made: beside the bundle, or in TMPDIR
};

const RightsCase kRightsCases[] = {
    {"parent not writable", false, false, false, "ok", false},
    {"parent not writable, temporary folder on another file system", false, true, false, "ok", false},
    {"bundle not writable, its parent is", true, false, false, "ok", true},
    {"parent not writable, the move into place fails", false, false, true,
     "error Failed to move the new app into place", false},
    {"bundle not writable, the move into place fails", true, false, true, "error Failed to move the new app into place",
     true},
};

TEST_F(InstallWithRights, AnUnprivilegedUserIsServedByThePrivilegedCommand)
{
    for (const auto& c : kRightsCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_parent);
        fs::remove_all(m_temp);
        write_tree(m_bundle, kOldTree);
        ASSERT_EQ(chown(m_bundle.c_str(), 0, kBundleGroup), 0);
        fs::create_directories(m_temp);
        fs::create_directories(m_fake_bin);
        ASSERT_EQ(chown(m_temp.c_str(), kNobody, kNobody), 0);
        if (c.parent_writable) {
            ASSERT_EQ(chown(m_parent.c_str(), kNobody, kNobody), 0);
        }
        if (c.mv_refuses)
            write_script(m_fake_bin / "mv", kRefusingMv);
        else
            fs::remove(m_fake_bin / "mv");

        const auto result = run_child([&] {
            enter_private_mounts();
            if (c.temp_on_own_tmpfs)
                mount_tmpfs(m_temp, "mode=0755,uid=65534,gid=65534,size=8m");
            become_nobody();
            std::vector<fs::path> created;
            InstallSeams seams = recording_seams(created);
            seams.temp_folder = m_temp;
            seams.run_privileged = run_shell_as_root(m_fake_bin.native() + ":/usr/bin:/bin");
            const auto installed = install_bundle(kPackage, m_bundle, kLayout, seams);
            report(installed, created);
            // The temporary folder's own file system goes with the child: look at it from here.
            const std::string left = names_in(m_temp).empty() ? "temp empty\n" : "temp not empty\n";
            (void)!write(STDOUT_FILENO, left.data(), left.size());
        });
        if (result.status == kSkipStatus) {
            GTEST_SKIP() << result.out;
        }

        const std::string where = (c.folders_beside ? m_parent : m_temp).native();
        EXPECT_EQ(result.out, std::string(c.outcome) + "\ncreated " + where + "\ncreated " + where + "\ntemp empty\n")
            << result.err;
        EXPECT_EQ(read_tree(m_bundle), std::string(c.outcome) == "ok" ? kNewTree : kOldTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
        // Whichever bundle is in place belongs to root, as the old one did: the user cannot change it.
        if (std::string(c.outcome) == "ok")
            expect_owned_by(m_bundle, 0, kBundleGroup);
        EXPECT_TRUE(names_in(m_temp).empty());
    }
}

TEST_F(InstallWithRights, ABundleOnAFileSystemOfItsOwnIsReplaced)
{
    const fs::path volume = m_scratch.path() / "volume";
    fs::create_directories(volume);
    fs::create_directories(m_temp);

    const auto result = run_child([&] {
        enter_private_mounts();
        mount_tmpfs(volume, "mode=0755,size=8m");
        const fs::path bundle = volume / "Vildra AI";
        write_tree(bundle, kOldTree);
        std::vector<fs::path> created;
        InstallSeams seams = recording_seams(created);
        seams.temp_folder = m_temp;
        seams.run_privileged = [](const std::string&) -> std::expected<void, std::string> {
            return std::unexpected(std::string("not expected here"));
        };
        const auto installed = install_bundle(kPackage, bundle, kLayout, seams);
        report(installed, created);
        // The volume goes with the child: look at it from here.
        std::ostringstream out;
        out << (read_tree(bundle) == kNewTree ? "new bundle" : "other bundle") << "\n";
        for (const auto& name : names_in(volume))
            out << "volume holds " << name << "\n";
        const std::string text = out.str();
        (void)!write(STDOUT_FILENO, text.data(), text.size());
    });
    if (result.status == kSkipStatus) {
        GTEST_SKIP() << result.out;
    }

    EXPECT_EQ(result.out, "ok\ncreated " + volume.native() + "\ncreated " + volume.native() +
                              "\nnew bundle\nvolume holds Vildra AI\n")
        << result.err;
    EXPECT_TRUE(names_in(m_temp).empty());
}

}  // namespace
}  // namespace vildra::updater::testing
