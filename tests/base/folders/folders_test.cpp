// The user's folders: home, temporary, XDG base folders, downloads, and path joining.
#include "platform/base/folders/folders.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.hpp"
#include "tests/support/table_environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace vildra::folders;
using vildra::environment::Environment;
using vildra::testing::table_environment;
using vildra::testing::Variables;

// Quotes a value and writes none for an absent one, so an empty value, shown as "", and no value
// stay apart in traces.
std::string shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }

// The home directory /etc/passwd lists for `uid`, read without the C library's user database.
std::optional<std::string> passwd_file_home(uid_t uid)
{
    // Each line is split on ':'; field 2 is the user id and field 5 the home, and the first
    // matching line wins. A file that cannot be opened, or no matching line, gives nullopt.
    std::ifstream file("/etc/passwd");
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        std::string field;
        while (std::getline(parts, field, ':'))
            fields.push_back(field);
        if (fields.size() >= 6 && fields[2] == std::to_string(uid))
            return fields[5];
    }
    return std::nullopt;
}

TEST(JoinPath, AddsOneSeparatorOnlyWhereMissing)
{
    struct Case {
        std::string_view folder, name, expected;
    };
    // A slash is added only when the folder is nonempty and does not already end with one; nothing
    // is normalised, so doubled slashes, "." and ".." pass through, and an empty name leaves a
    // trailing slash.
    constexpr Case cases[] = {
        {"/home/u", "Downloads", "/home/u/Downloads"},
        {"/home/u/", "Downloads", "/home/u/Downloads"},
        {"/home/u//", "a", "/home/u//a"},
        {"", "a.txt", "a.txt"},
        {"/", "tmp", "/tmp"},
        {"rel", "x", "rel/x"},
        {"/a", "", "/a/"},
        {"/a", "/b", "/a//b"},
        {"/a/./b", "../c", "/a/./b/../c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + std::string(c.name));
        EXPECT_EQ(join_path(c.folder, c.name), c.expected);
    }
}

TEST(HomeFolder, HomeVariableFirstThenUserDatabase)
{
    struct Case {
        std::optional<std::string> home_variable;
        std::optional<std::string> database_home;
        std::optional<std::string> expected;
    };
    // A nonempty HOME is taken as it is, trailing slash or relative; an empty or unset HOME falls
    // back to the user database, and an empty database home counts as none.
    const Case cases[] = {
        {"/home/ada", "/srv/ada", "/home/ada"},
        {"/home/ada/", std::nullopt, "/home/ada/"},  // taken unchanged
        {"relative/home", std::nullopt, "relative/home"},
        {"", "/srv/ada", "/srv/ada"},
        {std::nullopt, "/srv/ada", "/srv/ada"},
        {std::nullopt, "", std::nullopt},  // an entry with an empty home
        {"", std::nullopt, std::nullopt},  // no entry for the user
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("HOME " + shown(c.home_variable) + ", database " + shown(c.database_home));
        Variables variables;
        if (c.home_variable)
            variables["HOME"] = *c.home_variable;
        // The second argument to table_environment is the home the user database would give,
        // nullopt meaning the user has no entry.
        EXPECT_EQ(home_folder(table_environment(variables, c.database_home)), c.expected);
    }
}

TEST(TempFolder, TmpdirTakenUnchangedEvenWhenEmpty)
{
    struct Case {
        std::optional<std::string> tmpdir;
        std::string expected;
    };
    // TMPDIR is used as it is, even empty or relative; only an unset TMPDIR gives "/tmp". HOME is
    // set to show that it plays no part.
    const Case cases[] = {
        {"/var/tmp/u", "/var/tmp/u"},
        {"", ""},
        {"relative", "relative"},
        {std::nullopt, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("TMPDIR " + shown(c.tmpdir));
        Variables variables{{"HOME", "/home/u"}};
        if (c.tmpdir)
            variables["TMPDIR"] = *c.tmpdir;
        EXPECT_EQ(temp_folder(table_environment(variables)), c.expected);
    }
}

TEST(BaseFolders, AbsoluteXdgVariableElseTheHomeDefault)
{
    using Finder = std::optional<std::string> (*)(std::string_view, const Environment&);
    struct Kind {
        const char* variable;
        Finder find;
        const char* home_default;
    };
    const Kind kinds[] = {
        {"XDG_CONFIG_HOME", config_folder, "/.config/"},
        {"XDG_DATA_HOME", data_folder, "/.local/share/"},
        {"XDG_CACHE_HOME", cache_folder, "/.cache/"},
    };
    constexpr std::string_view kId = "net.example.app";
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.variable);
        // For example "/home/u/.config/net.example.app" for the config kind.
        const std::string from_home = std::string("/home/u") + kind.home_default + std::string(kId);
        struct Case {
            Variables variables;
            std::optional<std::string> database_home;
            std::optional<std::string> expected;
        };
        // Only an absolute XDG variable is used; a relative or empty one falls back to the home
        // default. A trailing slash on the variable or on HOME is not doubled, HOME "/" yields
        // "/.config/net.example.app" for the config kind, a database home stands in for a missing
        // HOME, and with neither there is no folder. An absolute variable works without any home,
        // and other XDG variables are ignored.
        const Case cases[] = {
            {{{"HOME", "/home/u"}, {kind.variable, "/xdg/base"}}, std::nullopt, "/xdg/base/" + std::string(kId)},
            {{{"HOME", "/home/u"}, {kind.variable, "/xdg/base/"}}, std::nullopt, "/xdg/base/" + std::string(kId)},
            {{{"HOME", "/home/u"}, {kind.variable, "relative/base"}}, std::nullopt, from_home},
            {{{"HOME", "/home/u"}, {kind.variable, ""}}, std::nullopt, from_home},
            {{{"HOME", "/home/u"}}, std::nullopt, from_home},
            {{{"HOME", "/home/u/"}}, std::nullopt, from_home},
            {{}, "/home/u", from_home},
            {{{"HOME", "/"}}, std::nullopt, std::string(kind.home_default) + std::string(kId)},
            {{}, std::nullopt, std::nullopt},
            {{{kind.variable, "/xdg/base"}}, std::nullopt, "/xdg/base/" + std::string(kId)},
            {{{"HOME", "/home/u"}, {"XDG_OTHER_HOME", "/elsewhere"}}, std::nullopt, from_home},
        };
        for (const auto& c : cases) {
            std::string trace;
            for (const auto& [name, value] : c.variables)
                trace += name + "=" + value + " ";
            SCOPED_TRACE(trace + "database " + shown(c.database_home));
            EXPECT_EQ(kind.find(kId, table_environment(c.variables, c.database_home)), c.expected);
        }
    }
}

TEST(UserDirs, DownloadLineParsing)
{
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // Blanks around "=" and a trailing comment are allowed, a backslash escapes a quote or a
    // backslash, and "$HOME" is replaced only when followed by "/" or the closing quote. Relative,
    // unquoted, unclosed and commented lines give nothing; a later valid line overrides an earlier
    // one while a later broken one does not, and a carriage return before the newline is accepted.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9"
         "chargements\"",
         "/home/u/T\xC3\xA9l\xC3\xA9"
         "chargements"},
        {"XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
        {"  XDG_DOWNLOAD_DIR = \"/data/dl\"  # trailing words\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\" \\\\ here\"\n", "/home/u/My \"Files\" \\ here"},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt},
        {"#XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOMEWORK/dl\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unclosed\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/data/dl\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/second\"\n", "/home/u/second"},
        {"XDG_DOWNLOAD_DIR=\"/first\"\nXDG_DOWNLOAD_DIR=\"broken\"\n", "/first"},
        {"XDG_DOWNLOAD_DIR=\"/crlf\"\r\n", "/crlf"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument is the home that replaces "$HOME".
        EXPECT_EQ(download_dir_from_user_dirs(c.text, "/home/u"), c.expected);
    }
}

// Each test gets a fresh temporary folder as HOME, and the user-dirs files are written beneath it.
class DownloadsFolder : public ::testing::Test {
protected:
    void write_user_dirs(const std::filesystem::path& config_base, const std::string& content)
    {
        std::filesystem::create_directories(config_base);
        // The ofstream truncates, so each write replaces the file left by the one before.
        std::ofstream(config_base / "user-dirs.dirs") << content;
    }

    std::string home() const { return m_home.text(); }

    // emplace leaves a HOME given in extra as it is; no database home is passed, so HOME is the
    // only home.
    std::string downloads(Variables extra = {}) const
    {
        extra.emplace("HOME", home());
        return downloads_folder(table_environment(extra));
    }

private:
    vildra::testing::TempFolder m_home{"folders-test"};
};

TEST_F(DownloadsFolder, WithoutUserDirsFileIsHomeDownloads) { EXPECT_EQ(downloads(), home() + "/Downloads"); }

TEST_F(DownloadsFolder, TheUserDirsFileNamesTheFolder)
{
    struct Case {
        std::string content;
        std::string expected_after_home;  // appended to the home folder unless absolute
    };
    // A folder equal to the home, with or without a trailing slash, counts as turned off and gives
    // the home's Downloads, as does a file with no active download line.
    const Case cases[] = {
        {"# This file is written by xdg-user-dirs-update\n"
         "# If you want to change or add directories, just edit the line you're\n"
         "# interested in. All local changes will be retained on the next run.\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n",
         "/Fetched"},
        {"XDG_DOWNLOAD_DIR=\"/mnt/shared/downloads\"\n", "/mnt/shared/downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/Downloads"},  // the home itself: turned off
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/Downloads"},
        {"# XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "/Downloads"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/Downloads"},
        {"", "/Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_user_dirs(home() + "/.config", c.content);
        const std::string expected =
            c.expected_after_home.starts_with("/mnt") ? c.expected_after_home : home() + c.expected_after_home;
        EXPECT_EQ(downloads(), expected);
    }
}

TEST_F(DownloadsFolder, AbsolutePathEqualToHomeCountsAsTheHome)
{
    // The home written out absolutely, with a trailing slash, still counts as the home itself.
    write_user_dirs(home() + "/.config", "XDG_DOWNLOAD_DIR=\"" + home() + "/\"\n");
    EXPECT_EQ(downloads(), home() + "/Downloads");
}

TEST_F(DownloadsFolder, UserDirsFileIsReadFromAnAbsoluteXdgConfigHome)
{
    write_user_dirs(home() + "/.config", "XDG_DOWNLOAD_DIR=\"$HOME/from-dot-config\"\n");
    write_user_dirs(home() + "/xdg", "XDG_DOWNLOAD_DIR=\"$HOME/from-xdg\"\n");
    // An absolute XDG_CONFIG_HOME is where the file is read from; a relative one is ignored in
    // favour of ".config"; an absolute one with no file in it gives the default, without falling
    // back to ".config".
    EXPECT_EQ(downloads({{"XDG_CONFIG_HOME", home() + "/xdg"}}), home() + "/from-xdg");
    EXPECT_EQ(downloads({{"XDG_CONFIG_HOME", "xdg"}}), home() + "/from-dot-config");
    EXPECT_EQ(downloads({{"XDG_CONFIG_HOME", home() + "/missing"}}), home() + "/Downloads");
}

TEST(DownloadsFolderWithoutHome, IsTheTemporaryFolder)
{
    // Without any home, downloads go to the temporary folder, with TMPDIR taken unchanged even
    // when empty. The last call has an empty HOME and an empty database home, so there is still no
    // home.
    EXPECT_EQ(downloads_folder(table_environment({})), "/tmp");
    EXPECT_EQ(downloads_folder(table_environment({{"TMPDIR", "/var/tmp/u"}})), "/var/tmp/u");
    EXPECT_EQ(downloads_folder(table_environment({{"TMPDIR", ""}})), "");
    EXPECT_EQ(downloads_folder(table_environment({{"HOME", ""}, {"TMPDIR", "/t"}}, "")), "/t");
}

// ---- the real process environment and user database, in children so the test's own stays untouched

std::string describe_system_folders()
{
    // Writes one line with the home, temporary, config and downloads folders, config for the id
    // "id", as the process environment gives them.
    const auto env = Environment::system();
    return "home=" + shown(home_folder(env)) + " temp=" + temp_folder(env) +
           " config=" + shown(config_folder("id", env)) + " downloads=" + downloads_folder(env);
}

TEST(SystemEnvironment, ReadsTheProcessVariables)
{
    const auto child = vildra::testing::run_in_child([] {
        // The paths need not exist: the folders come from the variables alone, and with no
        // user-dirs file under /nonexistent/config, downloads is the home's Downloads.
        setenv("HOME", "/nonexistent/home", 1);
        setenv("TMPDIR", "/nonexistent/tmp", 1);
        setenv("XDG_CONFIG_HOME", "/nonexistent/config", 1);
        std::fputs(describe_system_folders().c_str(), stdout);
        std::fflush(stdout);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.out, "home=\"/nonexistent/home\" temp=/nonexistent/tmp config=\"/nonexistent/config/id\" "
                         "downloads=/nonexistent/home/Downloads");
}

TEST(SystemEnvironment, EmptyHomeFallsBackToTheUserDatabase)
{
    // The expected home is read straight from /etc/passwd, so the check does not go through the
    // code under test; users with no home there are skipped.
    const auto expected = passwd_file_home(getuid());
    if (!expected || expected->empty())
        GTEST_SKIP() << "this user has no home in /etc/passwd";
    // An empty HOME and an unset HOME must both reach the user database.
    for (const bool set_empty : {true, false}) {
        SCOPED_TRACE(set_empty ? "HOME empty" : "HOME unset");
        const auto child = vildra::testing::run_in_child([set_empty] {
            if (set_empty)
                setenv("HOME", "", 1);
            else
                unsetenv("HOME");
            unsetenv("TMPDIR");
            unsetenv("XDG_CONFIG_HOME");
            // The overload without an environment is used here and must give the same home as
            // /etc/passwd.
            std::fputs(shown(home_folder()).c_str(), stdout);
            std::fflush(stdout);
        });
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.out, shown(expected));
    }
}

TEST(SystemEnvironment, UserWithoutDatabaseEntryHasNoHome)
{
    // A user id expected to have no user database entry; it is checked just below, and the test is
    // skipped if it is listed.
    constexpr uid_t kUnlistedUid = 54321;
    if (geteuid() != 0)
        GTEST_SKIP() << "changing to an unlisted user id needs root";
    if (passwd_file_home(kUnlistedUid))
        GTEST_SKIP() << "user id " << kUnlistedUid << " is listed in /etc/passwd";
    const auto child = vildra::testing::run_in_child([] {
        // The group is changed first, because once setuid drops root the process may no longer
        // change it; exit code 3 marks the failure, which the status check then reports.
        if (setgid(kUnlistedUid) != 0 || setuid(kUnlistedUid) != 0)
            _exit(3);
        unsetenv("HOME");
        unsetenv("XDG_CONFIG_HOME");
        setenv("TMPDIR", "/var/tmp/unlisted", 1);
        std::fputs(describe_system_folders().c_str(), stdout);
        std::fflush(stdout);
    });
    ASSERT_TRUE(child.exited);
    ASSERT_EQ(child.status, 0) << "could not change the user id";
    // With no HOME and no entry there is no home and so no config folder, and downloads falls back
    // to TMPDIR.
    EXPECT_EQ(child.out, "home=none temp=/var/tmp/unlisted config=none downloads=/var/tmp/unlisted");
}

}  // namespace
