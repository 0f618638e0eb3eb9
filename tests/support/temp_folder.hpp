// A private folder for one test (or one suite), removed with everything in it when the holder goes.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vildra::testing {

// The mode of a folder everyone may enter and read, for tests that hand parts of it to another user.
inline constexpr std::filesystem::perms kOpenToAll = std::filesystem::perms(0755);

class TempFolder {
public:
    // A new folder below the system's temporary folder (TMPDIR, else /tmp) whose name begins with
    // `prefix`. mkdtemp(3) makes it 0700; `mode` replaces that (0755 lets an unprivileged child reach
    // what a test puts there). Throws std::system_error when the folder cannot be made, which fails
    // the test that asked for it.
    explicit TempFolder(std::string_view prefix = "vildra-test",
                        std::filesystem::perms mode = std::filesystem::perms::owner_all)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).native();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::system_category(), "mkdtemp " + pattern);
        m_path = pattern;
        std::filesystem::permissions(m_path, mode);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        if (std::filesystem::remove_all(m_path, ignored) != static_cast<std::uintmax_t>(-1) && !ignored)
            return;
        // A test may leave read-only folders behind (an archive's, say), which stop the removal when not
        // running as root: open them up and try once more.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (auto item = std::filesystem::recursive_directory_iterator(m_path, ignored);
             item != std::filesystem::recursive_directory_iterator(); item.increment(ignored)) {
            if (item->is_directory(ignored) && !item->is_symlink(ignored))
                std::filesystem::permissions(item->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    // The path as text, for tests that build strings from it.
    const std::string& text() const { return m_path.native(); }
    // A path inside the folder.
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace vildra::testing
