// Shared pieces of the download tests: a temporary folder, an environment answered from a table, and a
// reveal that records what it was asked to show.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/environment/environment.hpp"
#include "tests/base/folders/table_environment.hpp"
#include "src/main/download_services.hpp"

namespace vildra::desktop::testing {

// A new folder under /tmp, removed with everything in it at the end; mode 0755 so that an unprivileged
// child can reach what a test puts there.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = "/tmp/vildra-download-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        ::chmod(pattern.c_str(), 0755);
        m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

using folders::testing::table_environment;
using folders::testing::Variables;

// Services whose Downloads folder is `home`/Downloads and whose reveals land in `revealed`; with a set of
// names in flight of their own unless they are given one to share.
inline DownloadServices recording_services(const std::string& home, std::shared_ptr<std::vector<std::string>> revealed,
                                           std::shared_ptr<DownloadNamesInFlight> in_flight = nullptr)
{
    return DownloadServices{
        .environment = table_environment({{"HOME", home}}),
        .reveal = [revealed](const std::string& path) { revealed->push_back(path); },
        .in_flight = in_flight ? std::move(in_flight) : std::make_shared<DownloadNamesInFlight>(),
    };
}

inline void write_file(const std::string& path, const std::string& content = "taken")
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return std::nullopt;
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

// The names in `folder`, sorted.
inline std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vildra::desktop::testing
