// The privileged replacement's shell command, run for real through /bin/sh -c (killed at any step too),
// and the pkexec runner, whose end the main loop reports while it keeps turning.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/plugins/updater/install/install_test_support.hpp"

namespace vildra::updater::testing {
namespace {

TEST(ShellSingleQuote, WritesEveryTextAsOneWordTheShellReadsBackUnchanged)
{
    EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_single_quote(""), "''");
    const std::string texts[] = {
        "/opt/Vildra AI", "it's", "''",           "a\"b",      "back\\slash", "$HOME",           "`id`",
        "$(id)",          "*",    "two  blanks ", "new\nline", "tab\there",   "semi;colon&amp|", "-starts-dash",
        "'\"\\ $`!#~",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto result = run_shell("printf %s " + shell_single_quote(text));
        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, text);
    }
}

class PrivilegedCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_scratch.path().empty()); }

    // Lays out a bundle named `name` holding the old tree, and an extraction folder holding the new one.
    void lay_out(const std::string& name)
    {
        m_parent = m_scratch.path() / "apps";
        fs::remove_all(m_parent);
        fs::remove_all(m_extraction);
        m_bundle = m_parent / name;
        m_staging = m_parent / ".vildra-update-Ab3dE9";
        m_aside = m_parent / ".vildra-backup-Ab3dE9";
        write_tree(m_bundle, kOldTree);
        write_tree(m_extraction, kNewTree);
    }

    std::string command() const { return privileged_replace_command(m_bundle, m_extraction, m_staging, m_aside); }

    TempFolder m_scratch{kScratchPrefix, kOpenToAll};
    fs::path m_parent;
    fs::path m_bundle;
    fs::path m_staging;
    fs::path m_aside;
    fs::path m_extraction = m_scratch.path() / "tmp" / ".vildra-update-Zz0Yy1";
};

TEST_F(PrivilegedCommand, ReplacesBundlesWhoseNamesHoldShellCharacters)
{
    const std::string names[] = {
        "Vildra AI", "it's", "say \"hi\"", "back\\slash", "all ' \" \\ of them", "$(touch pwned)`id`",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        lay_out(name);

        const auto result = run_shell(command());

        ASSERT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{name});
        EXPECT_FALSE(fs::exists(m_extraction));
        EXPECT_FALSE(fs::exists(m_scratch.path() / "pwned"));
    }
}

TEST_F(PrivilegedCommand, ATakenStagingNameFailsTheCommandAndTouchesNothing)
{
    lay_out("Vildra AI");
    write_tree(m_staging, {{"someone-elses", "data"}});

    const auto result = run_shell(command());

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(read_tree(m_bundle), kOldTree);
    EXPECT_EQ(read_tree(m_staging), (Tree{{"someone-elses", "data"}}));
    EXPECT_EQ(read_tree(m_extraction), kNewTree);
}

// A perl for the front of PATH that fails as a file system without the exchange makes it fail.
const std::string kPerlWithoutExchange = "#!/bin/sh\nexit 22\n";

TEST_F(PrivilegedCommand, WhereTheExchangeIsRefusedTwoRenamesReplaceTheBundle)
{
    for (const std::string& perl : {kPerlWithoutExchange, std::string("#!/bin/sh\nexit 127\n")}) {
        lay_out("it's \"Vildra\" \\ AI");
        const fs::path fake_bin = m_scratch.path() / "bin";
        write_script(fake_bin / "perl", perl);

        const auto result = run_shell(command(), fake_bin.native() + ":/usr/bin:/bin");

        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_tree(m_bundle), kNewTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{m_bundle.filename().native()});
        EXPECT_FALSE(fs::exists(m_extraction));
    }
}

TEST_F(PrivilegedCommand, AnExchangeFailingOtherwiseLeavesTheOldBundle)
{
    lay_out("Vildra AI");
    const fs::path fake_bin = m_scratch.path() / "bin";
    write_script(fake_bin / "perl", "#!/bin/sh\nexit 5\n");  // EIO

    const auto result = run_shell(command(), fake_bin.native() + ":/usr/bin:/bin");

    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(read_tree(m_bundle), kOldTree);
    EXPECT_EQ(names_in(m_parent), std::vector<std::string>{"Vildra AI"});
}

TEST_F(PrivilegedCommand, KilledAfterAnyStepItLeavesALaunchableBundle)
{
    // Each program the command runs is wrapped: the wrapper counts the calls and, at the chosen one,
    // kills the shell running the command right after the program has done its work.
    const fs::path fake_bin = m_scratch.path() / "bin";
    const fs::path count = m_scratch.path() / "count";
    bool finished = false;
    int kills = 0;
    for (int kill_at = 1; !finished && kill_at < 20; ++kill_at) {
        SCOPED_TRACE(kill_at);
        lay_out("Vildra AI");
        write_file(count, "0");
        for (const char* program : {"mkdir", "mv", "chown", "perl", "rm", "rmdir"}) {
            write_script(fake_bin / program, "#!/bin/sh\n"
                                             "n=$(( $(cat " +
                                                 shell_single_quote(count) + ") + 1 )); echo $n > " +
                                                 shell_single_quote(count) +
                                                 "\n"
                                                 "PATH=/usr/bin:/bin " +
                                                 program +
                                                 " \"$@\"; status=$?\n"
                                                 "if [ $n -eq " +
                                                 std::to_string(kill_at) +
                                                 " ]; then kill -9 $PPID; fi\n"
                                                 "exit $status\n");
        }

        const auto result = run_shell(command(), fake_bin.native() + ":/usr/bin:/bin");

        finished = result.exited;
        kills += result.exited ? 0 : 1;
        EXPECT_TRUE(result.exited ? result.status == 0 : result.signal == SIGKILL) << result.err;
        EXPECT_TRUE(launchable(m_bundle));
    }
    EXPECT_TRUE(finished);
    // mkdir, mv, chown, the exchange and rm: each of them was a place to die.
    EXPECT_GE(kills, 5);
    EXPECT_EQ(read_tree(m_bundle), kNewTree);
}

// mv replacements for the front of PATH, each failing the move of the new bundle into place in its
// own way, after the old bundle was moved aside.
struct FailingMove {
    const char* name;
    std::string script;
};

TEST_F(PrivilegedCommand, WhenTheNewBundleCannotBeMovedTheOldOneGoesBack)
{
    const FailingMove moves[] = {
        {"refuses", kRefusingMv},
        {"leaves a partial copy",
         "#!/bin/sh\n"
         "for a; do case \"$a\" in */.vildra-update-*)\n"
         "  for d; do :; done; mkdir -p \"$d/bin\"; echo partial > \"$d/bin/vildra\"; exit 1;; esac; done\n"
         "exec /bin/mv \"$@\"\n"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        lay_out("it's \"Vildra\" \\ AI");
        const fs::path fake_bin = m_scratch.path() / "bin";
        write_script(fake_bin / "mv", move.script);

        const auto result = run_shell(command(), fake_bin.native() + ":/usr/bin:/bin");

        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(read_tree(m_bundle), kOldTree);
        EXPECT_EQ(names_in(m_parent), std::vector<std::string>{m_bundle.filename().native()});
        EXPECT_EQ(read_tree(m_extraction), kNewTree);
    }
}

TEST_F(PrivilegedCommand, AMissingBundleFailsWithoutLeavingTheAsideFolder)
{
    lay_out("Vildra AI");
    fs::remove_all(m_bundle);

    const auto result = run_shell(command());

    EXPECT_NE(result.status, 0);
    EXPECT_TRUE(names_in(m_parent).empty());
    EXPECT_EQ(read_tree(m_extraction), kNewTree);
}

// A stand-in pkexec on PATH records its arguments (one a line, NUL-separated) and then either runs
// them or exits with the status the test gives it.
class PkexecShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.path().empty());
        write_script(m_bin / "pkexec", "#!/bin/sh\n"
                                       "printf '%s\\0' \"$@\" > \"$ARGUMENTS_FILE\"\n"
                                       "if [ -n \"$PKEXEC_STATUS\" ]; then exit \"$PKEXEC_STATUS\"; fi\n"
                                       "exec \"$@\"\n");
    }

    // Calls run_pkexec_shell in a child whose PATH is `path`; the child prints "ok" or the error.
    vildra::testing::ChildResult run(const std::string& command, const std::string& path,
                                     const char* pkexec_status = nullptr) const
    {
        return vildra::testing::run_in_child([&] {
            setenv("PATH", path.c_str(), 1);
            setenv("ARGUMENTS_FILE", m_arguments.c_str(), 1);
            if (pkexec_status != nullptr)
                setenv("PKEXEC_STATUS", pkexec_status, 1);
            // This thread is the main thread, and runs the main loop until the command has ended.
            const auto result = run_pkexec_shell(command, {}, true);
            const std::string line = result ? std::string("ok") : result.error();
            (void)!write(STDOUT_FILENO, line.data(), line.size());
            _exit(0);
        });
    }

    std::string recorded_arguments() const
    {
        std::ifstream in(m_arguments, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder m_scratch{kScratchPrefix, kOpenToAll};
    fs::path m_bin = m_scratch.path() / "bin";
    fs::path m_arguments = m_scratch.path() / "arguments";
};

TEST_F(PkexecShell, HandsTheCommandToTheShellAsOneArgument)
{
    const fs::path marker = m_scratch.path() / "ran";
    const std::string command = "touch " + shell_single_quote(marker) + " && echo \"a b\" > /dev/null";

    const auto result = run(command, m_bin.native() + ":/usr/bin:/bin");

    EXPECT_EQ(result.out, "ok") << result.err;
    EXPECT_EQ(recorded_arguments(), std::string("/bin/sh\0-c\0", 11) + command + std::string(1, '\0'));
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(PkexecShell, ReportsEveryOtherEnding)
{
    struct Case {
        const char* command;
        const char* pkexec_status;
        const char* says;
    };
    const Case cases[] = {
        {"exit 3", nullptr, "the privileged command failed with status 3"},
        {"exit 0", "126", "the administrator prompt was dismissed (status 126)"},
        {"exit 0", "127", "administrator rights were not granted (status 127)"},
        {"kill -9 $$", nullptr, "pkexec was ended by signal 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto result = run(c.command, m_bin.native() + ":/usr/bin:/bin", c.pkexec_status);
        EXPECT_EQ(result.out, c.says) << result.err;
    }
}

TEST_F(PkexecShell, SaysSoWhenPkexecIsMissing)
{
    const fs::path empty = m_scratch.path() / "empty";
    fs::create_directories(empty);

    const auto result = run("exit 0", empty.native());

    EXPECT_EQ(result.out, "cannot start pkexec: No such file or directory (os error 2)") << result.err;
}

// Runs `job` on the main loop's thread and waits for it there, as the application's hand-over does.
void run_on_main_loop(std::function<void()> job)
{
    struct Hand {
        std::function<void()> job;
        std::promise<void> done;
    };
    Hand hand{std::move(job), {}};
    auto done = hand.done.get_future();
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
            auto* hand = static_cast<Hand*>(data);
            hand->job();
            hand->done.set_value();
            return G_SOURCE_REMOVE;
        },
        &hand);
    done.wait();
}

TEST_F(PkexecShell, TheMainLoopKeepsTurningWhileTheCommandRuns)
{
    // The command ends only once the main loop has created `turned`, which it does on a timer after
    // the command was started; a main thread waiting for the command would never get there, and the
    // command would give up after 30 s.
    const fs::path turned = m_scratch.path() / "turned";
    const std::string command = "i=0; while [ ! -e " + shell_single_quote(turned) +
                                " ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done; [ -e " +
                                shell_single_quote(turned) + " ]";
    const auto result = vildra::testing::run_in_child(
        [&] {
            setenv("PATH", (m_bin.native() + ":/usr/bin:/bin").c_str(), 1);
            setenv("ARGUMENTS_FILE", m_arguments.c_str(), 1);
            GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
            struct Ticks {
                std::atomic<bool> started{false};
                fs::path turned;
            } ticks{{}, turned};
            g_timeout_add(
                50,
                +[](gpointer data) -> gboolean {
                    auto* ticks = static_cast<Ticks*>(data);
                    if (ticks->started)
                        write_file(ticks->turned, "");
                    return G_SOURCE_CONTINUE;
                },
                &ticks);
            std::string line;
            std::thread worker([&] {
                const auto outcome = run_pkexec_shell(
                    command,
                    [&ticks](std::function<void()> start) {
                        run_on_main_loop([&ticks, start = std::move(start)] {
                            start();
                            ticks.started = true;
                        });
                    },
                    false);
                line = outcome ? std::string("ok") : outcome.error();
                g_main_loop_quit(loop);
            });
            g_main_loop_run(loop);
            worker.join();
            (void)!write(STDOUT_FILENO, line.data(), line.size());
            _exit(0);
        },
        std::chrono::seconds(60));

    EXPECT_EQ(result.out, "ok") << result.err;
    EXPECT_TRUE(fs::exists(turned));
}

}  // namespace
}  // namespace vildra::updater::testing
