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
#include <string>
#include <vector>

#include "platform/base/environment/environment.hpp"
#include "src/main/download_services.hpp"
#include "tests/support/table_environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace vildra::desktop::testing {

// The download tests' folders: open to all, so that an unprivileged child can reach what a test puts
// there.
inline constexpr std::string_view kDownloadFolderPrefix = "vildra-download-test";
using vildra::testing::kOpenToAll;
using vildra::testing::TempFolder;

using vildra::testing::table_environment;
using vildra::testing::Variables;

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
