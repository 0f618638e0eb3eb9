// The user's folders: home, temporary, configuration, data, cache and downloads.
#include "platform/base/folders/folders.hpp"

#include "platform/base/folders/read_whole_file.hpp"

namespace vildra::folders {

namespace {

// An XDG base-folder variable counts only when it holds an absolute path; a relative or empty one
// is to be ignored.
std::optional<std::string> absolute_variable(const environment::Environment& environment, const std::string& name)
{
    // An empty value fails the starts_with('/') test too, so an empty XDG variable is treated like
    // an unset one, and so is a relative one such as "config".
    auto value = environment.variable(name);
    if (!value || !value->starts_with('/'))
        return std::nullopt;
    return value;
}

// The base folder from `variable`, else home joined with `fallback` (a relative path).
std::optional<std::string> base_folder(const environment::Environment& environment, const std::string& variable,
                                       std::string_view fallback)
{
    // The variable wins even when no home folder can be found, so an absolute XDG_CONFIG_HOME
    // still yields a folder without HOME.
    if (auto value = absolute_variable(environment, variable))
        return value;
    auto home = home_folder(environment);
    if (!home)
        return std::nullopt;
    return join_path(*home, fallback);
}

// Example: XDG_CONFIG_HOME unset, HOME "/home/u", fallback ".config", identifier "app" gives
// "/home/u/.config/app"; a missing base stays none.
std::optional<std::string> application_folder(const environment::Environment& environment, const std::string& variable,
                                              std::string_view fallback, std::string_view identifier)
{
    auto base = base_folder(environment, variable, fallback);
    if (!base)
        return std::nullopt;
    return join_path(*base, identifier);
}

// Every trailing slash goes, so "/" becomes "" and "/home/u//" becomes "/home/u"; the result is
// only used for comparing, not returned.
std::string_view without_trailing_slashes(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Narrows the caller's view in place; only space and tab are skipped.
void skip_blanks(std::string_view& s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
}

// One line of user-dirs.dirs: the folder its XDG_DOWNLOAD_DIR names, or none.
std::optional<std::string> download_dir_from_line(std::string_view line, std::string_view home)
{
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
    // Leading blanks are skipped first, so a line starting with "#" fails the key test and counts
    // as a comment.
    skip_blanks(line);
    if (!line.starts_with(kKey))
        return std::nullopt;
    line.remove_prefix(kKey.size());
    // A longer name such as "XDG_DOWNLOAD_DIRX=..." passes the prefix test but fails here, because
    // "X" is not "=".
    skip_blanks(line);
    if (!line.starts_with('='))
        return std::nullopt;
    line.remove_prefix(1);
    skip_blanks(line);
    if (!line.starts_with('"'))
        return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    while (!line.empty()) {
        char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash that is the line's last byte is kept as itself, but the quote is then never
        // closed, so the line yields none.
        if (c == '\\' && !line.empty()) {
            c = line.front();
            line.remove_prefix(1);
        }
        value += c;
    }
    // Without a closing quote the line is ignored; anything after a closing quote, such as a
    // trailing "\r", is never looked at.
    if (!closed)
        return std::nullopt;

    constexpr std::string_view kHome = "$HOME";
    const std::string_view v = value;
    // "$HOME" counts only as a whole word: with home "/home/u", "$HOME/Dl" gives "/home/u/Dl" and
    // "$HOME" gives "/home/u", while "$HOMEX" falls through to the absolute test and yields none.
    if (v.starts_with(kHome) && (v.size() == kHome.size() || v[kHome.size()] == '/'))
        return std::string(home) + std::string(v.substr(kHome.size()));
    if (v.starts_with('/'))
        return value;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> home_folder(const environment::Environment& environment)
{
    // An empty HOME is passed over in favour of the user database.
    if (auto home = environment.variable("HOME"); home && !home->empty())
        return home;
    if (auto home = environment.user_database_home(); home && !home->empty())
        return home;
    return std::nullopt;
}

std::string temp_folder(const environment::Environment& environment)
{
    // An empty TMPDIR is returned as "", not replaced by "/tmp".
    if (auto tmpdir = environment.variable("TMPDIR"))
        return *tmpdir;
    return "/tmp";
}

std::optional<std::string> config_folder(std::string_view identifier, const environment::Environment& environment)
{
    return application_folder(environment, "XDG_CONFIG_HOME", ".config", identifier);
}

std::optional<std::string> data_folder(std::string_view identifier, const environment::Environment& environment)
{
    return application_folder(environment, "XDG_DATA_HOME", ".local/share", identifier);
}

std::optional<std::string> cache_folder(std::string_view identifier, const environment::Environment& environment)
{
    return application_folder(environment, "XDG_CACHE_HOME", ".cache", identifier);
}

std::optional<std::string> download_dir_from_user_dirs(std::string_view text, std::string_view home)
{
    std::optional<std::string> found;
    while (!text.empty()) {
        // Splits on '\n' only; "a\n" yields the single line "a" and no empty last line, since the
        // loop stops once the text is used up.
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Each usable line overwrites the previous one, so the last usable XDG_DOWNLOAD_DIR line
        // wins.
        if (auto folder = download_dir_from_line(line, home))
            found = std::move(folder);
    }
    return found;
}

std::string downloads_folder(const environment::Environment& environment)
{
    const auto home = home_folder(environment);
    // Without a home folder user-dirs.dirs is not read at all, since "$HOME" could not be
    // replaced.
    if (!home)
        return temp_folder(environment);
    // base_folder rather than application_folder, because user-dirs.dirs lies directly in the
    // configuration base, not in an application's folder.
    if (const auto config_base = base_folder(environment, "XDG_CONFIG_HOME", ".config")) {
        if (const auto text = read_whole_file(join_path(*config_base, "user-dirs.dirs"))) {
            // Example: named "/home/u/" and home "/home/u" both compare as "/home/u", so the named
            // folder is rejected and home/Downloads is used.
            auto named = download_dir_from_user_dirs(*text, *home);
            // A download folder equal to the home folder means the user turned it off.
            if (named && without_trailing_slashes(*named) != without_trailing_slashes(*home))
                return std::move(*named);
        }
    }
    // Reached also when the file is missing or unreadable, or names no usable folder.
    return join_path(*home, "Downloads");
}

}  // namespace vildra::folders
