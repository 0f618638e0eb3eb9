// The update task: updater, check, download and install; whatever happens stays silent.
#include "src/main/check_for_update.hpp"

#include <cstdio>

#include "platform/plugins/updater/updater_plugin.hpp"

namespace vildra::desktop {

void check_for_update(app::AppHandle app)
{
    auto* plugin = app.plugin<updater::UpdaterPlugin>();
    if (plugin == nullptr) {
        // Cannot happen while the process entry registers the plugin; the task alone stops, saying why.
        std::fputs("the update task stops: the application has no state of the updater plugin\n", stderr);
        return;
    }

    auto updater = plugin->updater(app);
    if (!updater)
        return;
    auto update = updater->check();
    if (!update || !*update)
        return;
    (void)plugin->download_and_install(
        app, **update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
}

}  // namespace vildra::desktop
