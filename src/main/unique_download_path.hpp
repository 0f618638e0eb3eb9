// Where a download is stored: the Downloads folder, under a name that no existing entry there has and
// no download still in flight was given.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/base/environment/environment.hpp"

namespace vildra::desktop {

// The file name used when neither the page nor the address gives a usable one.
inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "vildra-download";
// The stem of the numbered names when the name itself has none ("", "." or "..").
inline constexpr std::string_view FALLBACK_STEM = "download";
// Numbered names run from " (2)" to " (999)"; no higher number is ever tried.
inline constexpr int kFirstNumberedCandidate = 2;
inline constexpr int kLastCandidate = 999;

// The name split for numbering: "archive.tar.gz" -> "archive.tar" and ".gz"; ".env" and "noext" have no
// extension; "a." keeps the lone "." as its extension.
struct NameParts {
    std::string stem;
    std::string extension;
};
NameParts split_download_name(std::string_view name);

// Candidate `number` of `name`: 1 is the name itself, 2 to 999 are stem + " (n)" + extension.
std::string download_candidate_name(std::string_view name, int number);

// True when the path's attributes can be read, following symbolic links; every failure (absent, no
// permission, too long, a NUL byte in the path) counts as absent. A folder counts as existing.
bool download_path_exists(const std::string& path);

// The paths handed to downloads that have not ended yet. The web view creates its file only some time
// after it was told where, so two downloads decided one after the other would both find the same name
// free; a path held here counts as taken although nothing may exist at it yet. Main thread only.
class DownloadNamesInFlight {
public:
    // Holds one path while it lives; dropping it releases the path. A claim that outlives its set
    // releases nothing.
    class Claim {
    public:
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim();

        const std::string& path() const { return m_path; }

    private:
        friend class DownloadNamesInFlight;
        Claim(std::weak_ptr<std::set<std::string>> paths, std::string path);

        std::weak_ptr<std::set<std::string>> m_paths;
        std::string m_path;
    };

    DownloadNamesInFlight() = default;
    DownloadNamesInFlight(const DownloadNamesInFlight&) = delete;
    DownloadNamesInFlight& operator=(const DownloadNamesInFlight&) = delete;

    bool holds(const std::string& path) const { return m_paths->contains(path); }
    // Takes `path` for a download; none when it is held already.
    std::optional<Claim> claim(std::string path);

private:
    // Shared with the claims only so that a claim can tell whether its set is still there.
    std::shared_ptr<std::set<std::string>> m_paths = std::make_shared<std::set<std::string>>();
};

struct FreeCandidate {
    std::string path;
    int number = 1;  // which candidate it is, for going on past it
};

// The first candidate from `from_number` up to 999 that neither exists in `folder` nor is held by
// `in_flight` (when given), or none.
std::optional<FreeCandidate> first_free_candidate(std::string_view folder, std::string_view name, int from_number = 1,
                                                  const DownloadNamesInFlight* in_flight = nullptr);

// The path in the Downloads folder (folders::downloads_folder) under which a file called `name` (a
// bare name, no "/") is to be stored: the first candidate that does not exist and is not held by
// `in_flight`, or none when the name and all 998 numbered names are taken. Nothing is created or opened.
std::optional<std::string> unique_download_path(
    std::string_view name, const environment::Environment& environment = environment::Environment::system(),
    const DownloadNamesInFlight* in_flight = nullptr);

// unique_download_path's choice, held in `in_flight` for a download until the returned claim is dropped.
std::optional<DownloadNamesInFlight::Claim> claim_download_path(std::string_view name,
                                                                const environment::Environment& environment,
                                                                DownloadNamesInFlight& in_flight);

}  // namespace vildra::desktop
