// Reading a whole file into memory, for the small configuration files the platform keeps.
#pragma once

#include <optional>
#include <string>

namespace vildra::folders {

// The whole content of the file at `path`, or none when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace vildra::folders
