// Writing a generated source file so that an interrupted build never leaves half of it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vildra::tools {

// Writes `content` beside `path` and renames it over `path`; the failure's text, or nothing.
inline std::optional<std::string> write_generated_file(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output << content;
        output.flush();
        if (!output)
            return "cannot write " + temporary;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        return "cannot rename " + temporary + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace vildra::tools
