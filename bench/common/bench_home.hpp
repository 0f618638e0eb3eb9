// A home folder with a Downloads folder under the system's temporary folder, removed at the end:
// where the download benchmarks write their files.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace vildra::bench {

struct BenchHome {
    BenchHome() { std::filesystem::create_directory(folder()); }
    std::string folder() const { return path + "/Downloads"; }

    vildra::testing::TempFolder home{"vildra-bench"};
    std::string path = home.text();
};

}  // namespace vildra::bench
