// Where a download is stored: the Downloads folder, under a name that no existing entry there has.
#include "src/main/unique_download_path.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/base/folders/folders.hpp"

namespace vildra::desktop {

NameParts split_download_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return {std::string(FALLBACK_STEM), ""};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

namespace {

std::string numbered_name(const NameParts& parts, int number)
{
    return parts.stem + " (" + std::to_string(number) + ")" + parts.extension;
}

}  // namespace

std::string download_candidate_name(std::string_view name, int number)
{
    if (number < kFirstNumberedCandidate)
        return std::string(name);
    return numbered_name(split_download_name(name), number);
}

bool download_path_exists(const std::string& path)
{
    // The C call would see only the part before a NUL byte: such a path names nothing.
    if (path.find('\0') != std::string::npos)
        return false;
    struct stat attributes {};
    return ::stat(path.c_str(), &attributes) == 0;
}

std::optional<FreeCandidate> first_free_candidate(std::string_view folder, std::string_view name, int from_number)
{
    if (from_number <= 1) {
        auto path = folders::join_path(folder, name);
        if (!download_path_exists(path))
            return FreeCandidate{std::move(path), 1};
    }
    const NameParts parts = split_download_name(name);
    for (int number = std::max(from_number, kFirstNumberedCandidate); number <= kLastCandidate; ++number) {
        auto path = folders::join_path(folder, numbered_name(parts, number));
        if (!download_path_exists(path))
            return FreeCandidate{std::move(path), number};
    }
    return std::nullopt;
}

std::optional<std::string> unique_download_path(std::string_view name, const folders::Environment& environment)
{
    auto free = first_free_candidate(folders::downloads_folder(environment), name);
    if (!free)
        return std::nullopt;
    return std::move(free->path);
}

}  // namespace vildra::desktop
