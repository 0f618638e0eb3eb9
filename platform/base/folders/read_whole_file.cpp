// Whole-file reads.
#include "platform/base/folders/read_whole_file.hpp"

#include <fstream>
#include <sstream>

namespace vildra::folders {

std::optional<std::string> read_whole_file(const std::string& path)
{
    // Binary mode keeps the bytes exactly as stored.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    // Only a hard read error counts as failure; an empty file yields an empty string.
    if (file.bad())
        return std::nullopt;
    return std::move(content).str();
}

}  // namespace vildra::folders
