// A home folder with a Downloads folder under the system's temporary folder, removed at the end:
// where the download benchmarks write their files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vildra::bench {

struct BenchHome {
    BenchHome()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/vildra-bench-XXXXXX";
        path = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directory(folder());
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    ~BenchHome() { std::filesystem::remove_all(path); }
    std::string folder() const { return path + "/Downloads"; }
    std::string path;
};

}  // namespace vildra::bench
