// Reading one input file of a build-time generator whole.
#pragma once

#include <cerrno>
#include <cstring>
#include <expected>
#include <fstream>
#include <sstream>
#include <string>

namespace vildra::tools {

// The file's bytes, or the failure's text ("cannot open PATH: reason").
[[nodiscard]] inline std::expected<std::string, std::string> read_source_file(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return std::unexpected("cannot open " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << input.rdbuf();
    if (input.bad())
        return std::unexpected("cannot read " + path);
    return text.str();
}

}  // namespace vildra::tools
