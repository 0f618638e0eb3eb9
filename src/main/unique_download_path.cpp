// Where a download is stored: the Downloads folder, under a name that no existing entry there has and
// no download still in flight was given.
#include "src/main/unique_download_path.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/base/folders/folders.hpp"

namespace vildra::desktop {

// The extension starts at the last dot: "archive.tar.gz" splits into "archive.tar" and ".gz". A
// leading dot, as in ".bashrc", gives no extension.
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
    // For example, {"report", ".pdf"} with 2 gives "report (2).pdf".
    return parts.stem + " (" + std::to_string(number) + ")" + parts.extension;
}

}  // namespace

std::string download_candidate_name(std::string_view name, int number)
{
    // Numbers below the first numbered candidate give the name unchanged.
    if (number < kFirstNumberedCandidate)
        return std::string(name);
    return numbered_name(split_download_name(name), number);
}

bool download_path_exists(const std::string& path)
{
    // The C call would see only the part before a NUL byte: such a path names nothing.
    if (path.find('\0') != std::string::npos)
        return false;
    struct stat attributes { };
    return ::stat(path.c_str(), &attributes) == 0;
}

DownloadNamesInFlight::Claim::Claim(std::weak_ptr<std::set<std::string>> paths, std::string path)
    : m_paths(std::move(paths)), m_path(std::move(path))
{
}

DownloadNamesInFlight::Claim::Claim(Claim&& other) noexcept
    : m_paths(std::exchange(other.m_paths, {})), m_path(std::move(other.m_path))
{
}

DownloadNamesInFlight::Claim::~Claim()
{
    // Locking fails once the set itself is gone, and then there is nothing to erase.
    if (auto paths = m_paths.lock())
        paths->erase(m_path);
}

std::optional<DownloadNamesInFlight::Claim> DownloadNamesInFlight::claim(std::string path)
{
    // A path already in the set gives no claim, so no two holders share a path.
    if (!m_paths->insert(path).second)
        return std::nullopt;
    return Claim(m_paths, std::move(path));
}

std::optional<FreeCandidate> first_free_candidate(std::string_view folder, std::string_view name, int from_number,
                                                  const DownloadNamesInFlight* in_flight)
{
    const auto taken = [in_flight](const std::string& path) {
        return (in_flight && in_flight->holds(path)) || download_path_exists(path);
    };
    // Only a search from 1 tries the bare name. Later searches go straight to the numbered forms,
    // starting at the larger of `from_number` and the first numbered candidate.
    if (from_number <= 1) {
        auto path = folders::join_path(folder, name);
        if (!taken(path))
            return FreeCandidate{std::move(path), 1};
    }
    const NameParts parts = split_download_name(name);
    for (int number = std::max(from_number, kFirstNumberedCandidate); number <= kLastCandidate; ++number) {
        auto path = folders::join_path(folder, numbered_name(parts, number));
        if (!taken(path))
            return FreeCandidate{std::move(path), number};
    }
    // This is reached when every form up to kLastCandidate is taken.
    return std::nullopt;
}

std::optional<std::string> unique_download_path(std::string_view name, const environment::Environment& environment,
                                                const DownloadNamesInFlight* in_flight)
{
    auto free = first_free_candidate(folders::downloads_folder(environment), name, 1, in_flight);
    if (!free)
        return std::nullopt;
    return std::move(free->path);
}

std::optional<DownloadNamesInFlight::Claim> claim_download_path(std::string_view name,
                                                                const environment::Environment& environment,
                                                                DownloadNamesInFlight& in_flight)
{
    // Nothing else runs on the main thread between the choice and the claim, so the choice is free.
    auto path = unique_download_path(name, environment, &in_flight);
    if (!path)
        return std::nullopt;
    return in_flight.claim(std::move(*path));
}

}  // namespace vildra::desktop
