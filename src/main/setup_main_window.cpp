// The main window: label, start address, title, sizes, centring, user agent, policy, scripts, downloads.
#include "src/main/setup_main_window.hpp"

#include <cstdlib>
#include <string_view>

#include "config/build_settings.hpp"
#include "platform/app/window_builder.hpp"
#include "platform/base/fatal/fatal.hpp"
#include "platform/base/run_time/run_time.hpp"
#include "platform/plugins/opener/default_handler.hpp"
#include "src/main/check_for_update.hpp"
#include "src/main/download_services.hpp"
#include "src/main/handle_download_event.hpp"
#include "src/main/main_loop_probe.hpp"
#include "src/main/navigation_policy.hpp"
#include "src/main/page_scripts.hpp"
#include "src/main/user_agent.hpp"

namespace vildra::desktop {

[[nodiscard]] app::Result<void> setup_main_window(const app::AppHandle& app,
                                                  std::shared_ptr<DownloadNamesInFlight> in_flight)
{
    // The policy holds its own clone of the handle, as everything that outlives the hook does.
    app::AppHandle policy_handle = app;
    // The download callback holds its clone inside its services.
    DownloadServices download_services = shipped_download_services(app, std::move(in_flight));

    auto start = url::Url::parse(config::SITE_URL);
    if (!start)
        fatal::fatal_unexpected_error("the site address does not parse: " + start.error().detail);

    app::WebviewWindowBuilder builder(app, "main", std::move(*start));
    builder.title("Vildra AI")
        .inner_size(1280, 840)
        .min_inner_size(900, 600)
        .center()
        .user_agent(user_agent())
        .on_navigation([handle = std::move(policy_handle)](const url::Url& url) {
            return allow_navigation(url, config::SITE_DOMAIN, [](std::string_view address) {
                (void)opener::open_with_default_handler(address);  // a failure changes nothing for the user
            });
        })
        // After the platform's and the plugins' scripts, which the platform puts first itself.
        .initialization_script_for_main_frame(retry_screen_script(config::SITE_URL))
        .initialization_script_for_main_frame(std::string(DOWNLOAD_CAPTURE_SCRIPT))
        .on_download([services = std::move(download_services)](app::Window&, const app::DownloadEvent& event) {
            return handle_download_event(event, services);
        });

#ifdef VILDRA_TEST_SETTINGS_HOOKS
    // The test-settings binary only: the end-to-end tests ask for the web view's stand-in camera and
    // microphone, since the test machines have none. The shipped binary never reads this variable.
    if (const char* mock = std::getenv("VILDRA_TEST_MOCK_CAPTURE_DEVICES"); mock && std::string_view(mock) == "1")
        builder.mock_capture_devices();
    // The benchmarks' probe of main-loop stalls (src/main/main_loop_probe.hpp).
    if (const char* probe = std::getenv("VILDRA_TEST_MAIN_LOOP_PROBE"); probe && *probe)
        start_main_loop_probe(probe);
#endif

    auto window = std::move(builder).build();
    if (!window)
        return std::unexpected(window.error());
    // The update task holds its own clone of the handle; nothing waits for it, and a run time that
    // cannot take it leaves the application as it is.
    (void)app.run_time().spawn([handle = app]() { check_for_update(handle); });
    return {};
}

}  // namespace vildra::desktop
