// The privileged replacement's shell command, run for real through /bin/sh -c, and the pkexec runner.
#include "platform/plugins/updater/install/install_bundle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/plugins/updater/install/install_test_support.hpp"

namespace vildra::updater::testing {
namespace {

TEST(ShellSingleQuote, WritesEveryTextAsOneWordTheShellReadsBackUnchanged)
{
    EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_single_quote(""), "''");
    const std::string texts[] = {
        "/opt/Vildra AI",  "it's",        "''",          "a\"b",         "back\\slash", "$HOME",
        "`id`",            "$(id)",       "*",           "two  blanks ", "new\nline",   "tab\there",
        "semi;colon&amp|", "-starts-dash", "'\"\\ $`!#~",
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
        m_aside = m_parent / ".vildra-old-Ab3dE9";
        write_tree(m_bundle, kOldTree);
        write_tree(m_extraction, kNewTree);
    }

    std::string command() const { return privileged_replace_command(m_bundle, m_extraction, m_aside); }

    ScratchFolder m_scratch;
    fs::path m_parent;
    fs::path m_bundle;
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

TEST_F(PrivilegedCommand, ATakenAsideNameFailsTheCommandAndTouchesNothing)
{
    lay_out("Vildra AI");
    write_tree(m_aside, {{"someone-elses", "data"}});

    const auto result = run_shell(command());

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(read_tree(m_bundle), kOldTree);
    EXPECT_EQ(read_tree(m_aside), (Tree{{"someone-elses", "data"}}));
    EXPECT_EQ(read_tree(m_extraction), kNewTree);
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
        write_script(m_bin / "pkexec",
                              "#!/bin/sh\n"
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
            const auto result = run_pkexec_shell(command);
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

    ScratchFolder m_scratch;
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

}  // namespace
}  // namespace vildra::updater::testing
