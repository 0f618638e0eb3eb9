// The main window: label, start address, title, sizes, centring, user agent, policy, scripts, downloads.
#include "src/main/setup_main_window.hpp"

#include "config/build_settings.hpp"
#include "platform/app/window_builder.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/plugins/opener/default_handler.hpp"
#include "src/main/navigation_policy.hpp"
#include "src/main/user_agent.hpp"

namespace vildra::desktop {

app::Result<void> setup_main_window(const app::AppHandle& app)
{
    // The policy holds its own clone of the handle, as everything that outlives the hook does.
    app::AppHandle policy_handle = app;

    auto start = url::Url::parse(config::SITE_URL);
    if (!start)
        fatal::fatal_unexpected_error("the site address does not parse: " + start.error().detail);

    app::WebviewWindowBuilder builder(app, "main", std::move(*start));
    builder.title("Vildra AI")
        .inner_size(1280, 840)
        .min_inner_size(900, 600)
        .center()
        .user_agent(std::string(USER_AGENT))
        .on_navigation([handle = std::move(policy_handle)](const url::Url& url) {
            return allow_navigation(url, config::SITE_DOMAIN, [](std::string_view address) {
                (void)opener::open_with_default_handler(address);  // a failure changes nothing for the user
            });
        });

    auto window = std::move(builder).build();
    if (!window)
        return std::unexpected(window.error());
    return {};
}

}  // namespace vildra::desktop
