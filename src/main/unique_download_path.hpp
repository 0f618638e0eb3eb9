// Where a download is stored: the Downloads folder, under a name that no existing entry there has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/folders/environment.hpp"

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

struct FreeCandidate {
    std::string path;
    int number = 1;  // which candidate it is, for going on past it
};

// The first candidate from `from_number` up to 999 that does not exist in `folder`, or none.
std::optional<FreeCandidate> first_free_candidate(std::string_view folder, std::string_view name,
                                                  int from_number = 1);

// The path in the Downloads folder (folders::downloads_folder) under which a file called `name` (a
// bare name, no "/") is to be stored: the first candidate that does not exist, or none when the name
// and all 998 numbered names are taken. Nothing is created or opened.
std::optional<std::string> unique_download_path(std::string_view name,
                                                const folders::Environment& environment = folders::Environment::system());

}  // namespace vildra::desktop
