// The URL opener plugin: opens addresses with the default handler, shows files in the file manager, and
// gives every page the script that sends links meant for a new window to the default handler.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app/plugin.hpp"
#include "platform/plugins/opener/file_manager.hpp"
#include "platform/plugins/opener/open_error.hpp"

namespace vildra::opener {

inline constexpr std::string_view kOpenUrlCommand = "open_url";
inline constexpr std::string_view kRevealItemInDirCommand = "reveal_item_in_dir";

class OpenerPlugin final : public app::Plugin {
public:
    std::string_view name() const override { return "opener"; }

    // The link script, for every frame: a frame's own links are the user's too, and a frame where the
    // platform put no bridge is left alone by the script itself.
    std::optional<app::PageScript> page_script() const override;

    // open_url {url, with?}: the table's "opener" scope and the command scopes of the admitting grants
    // decide; the decision and the launch run on the application's run time, which answers the page:
    // null once the launch is made, else the refusal or the launch's error text.
    // reveal_item_in_dir {path}: answered at once on the calling thread, see reveal_item_in_dir().
    // Any other command: false.
    bool handle_command(const app::AppHandle& app, std::string_view command, const app::Invoke& invoke) override;

    // For native callers, who need no scope: opens `url` with the default handler, or with the
    // installed application that `with` names. Blocks until the launch has been made.
    [[nodiscard]] std::expected<void, OpenError> open_url(std::string_view url,
                                                          std::optional<std::string_view> with = std::nullopt) const;

    // Resolves `path` to its canonical form (symbolic links resolved) and asks the file manager to show
    // that file selected; when no file manager answers, the containing folder is opened with the default
    // handler. Returns as soon as the path is resolved, without waiting on the bus: success then, or the
    // error when the path cannot be resolved (nothing is shown).
    [[nodiscard]] std::expected<void, OpenError> reveal_item_in_dir(const std::string& path) const;

private:
    FileManager m_file_manager;
};

}  // namespace vildra::opener
