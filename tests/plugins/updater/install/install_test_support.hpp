// Folders, file trees and shell runs shared by the installation tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plugins/updater/install/install_bundle.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace vildra::updater::testing {

namespace fs = std::filesystem;

// A file tree by relative path: folders end in "/" and have no content, files map to their content.
using Tree = std::map<std::string, std::string>;

// The tests' executable: a file of this name is written executable wherever it lies.
inline constexpr std::string_view kExecutableName = "vildra";
// Where the installation looks for the executable and the marker.
inline const BundleLayout kLayout{.executable = "vildra", .marker = ".vildra-bundle"};

// The bundle before and after the installation in the tests.
inline const Tree kOldTree = {
    {".vildra-bundle", ""},
    {"vildra", "old program"},
    {"share/", ""},
    {"share/readme", "old"},
};
inline const Tree kNewTree = {
    {".vildra-bundle", ""},
    {"vildra", "new program"},
    {"lib/", ""},
    {"lib/libnew.so", "new"},
};

// The tests' folders are open to all: they hand parts of them to an unprivileged user.
inline constexpr std::string_view kScratchPrefix = "vildra-install-test";
using vildra::testing::kOpenToAll;
using vildra::testing::TempFolder;

inline void write_file(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Writes `tree` into `root`, creating it.
inline void write_tree(const fs::path& root, const Tree& tree)
{
    fs::create_directories(root);
    for (const auto& [name, content] : tree) {
        if (name.ends_with('/')) {
            fs::create_directories(root / name);
        } else {
            write_file(root / name, content);
            if (fs::path(name).filename() == kExecutableName)
                fs::permissions(root / name, fs::perms(0755));
        }
    }
}

// Reads the tree below `root` (symbolic links are listed as files holding "->" and their target).
inline Tree read_tree(const fs::path& root)
{
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = fs::relative(it->path(), root).native();
        if (it->is_symlink()) {
            tree[name] = "->" + fs::read_symlink(it->path()).native();
        } else if (it->is_directory()) {
            tree[name + "/"] = "";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// Whether `bundle` is whole and can start: exactly the old or the new tree, its executable executable.
inline bool launchable(const fs::path& bundle)
{
    const Tree tree = read_tree(bundle);
    return (tree == kOldTree || tree == kNewTree) && access((bundle / kExecutableName).c_str(), X_OK) == 0;
}

// The names directly in `folder`, sorted.
inline std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

inline void write_script(const fs::path& path, const std::string& text)
{
    write_file(path, text);
    fs::permissions(path, fs::perms(0755));
}

// An mv for the front of PATH that refuses any move of an extraction folder and does every other.
inline const std::string kRefusingMv =
    "#!/bin/sh\n"
    "for a; do case \"$a\" in */.vildra-update-*) echo 'mv: refused' >&2; exit 1;; esac; done\n"
    "exec /bin/mv \"$@\"\n";

// Runs `command` through /bin/sh -c with only PATH (and nothing else) in its environment.
inline vildra::testing::ChildResult run_shell(const std::string& command,
                                              const std::string& path_variable = "/usr/bin:/bin")
{
    return vildra::testing::run_in_child([&] {
        const std::string path = "PATH=" + path_variable;
        char* const environment[] = {const_cast<char*>(path.c_str()), nullptr};
        execle("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr), environment);
        _exit(127);
    });
}

// The bytes the tests pass as the package; the extraction step checks it receives them.
inline const std::vector<std::uint8_t> kPackage = {0x1f, 0x8b, 0x08, 0x00, 0x42};

// An extraction step that writes `tree` into the extraction folder and then dates the folder back by
// 25 years, so that a test can tell whether the installed bundle was touched afterwards.
inline auto extract_tree(Tree tree)
{
    return [tree = std::move(tree)](std::span<const std::uint8_t> package,
                                    const fs::path& extraction) -> std::expected<void, std::string> {
        if (!std::equal(package.begin(), package.end(), kPackage.begin(), kPackage.end()))
            return std::unexpected(std::string("the extraction step was given other bytes"));
        write_tree(extraction, tree);
        fs::last_write_time(extraction, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 25));
        return {};
    };
}

// Stands in for pkexec where the test already has the rights the command needs: runs it through
// /bin/sh -c for real, with `path_variable` as its PATH.
inline auto run_shell_here(std::string path_variable = "/usr/bin:/bin")
{
    return [path_variable = std::move(path_variable)](const std::string& command) -> std::expected<void, std::string> {
        const auto result = run_shell(command, path_variable);
        if (result.exited && result.status == 0)
            return {};
        return std::unexpected("status " + std::to_string(result.status) + ": " + result.err);
    };
}

}  // namespace vildra::updater::testing
