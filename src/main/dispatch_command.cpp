// The application's own command handler: the one command `save_download`.
#include "src/main/dispatch_command.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "platform/app/backend.hpp"
#include "platform/base/run_time/run_time.hpp"
#include "platform/ipc/command_arguments.hpp"
#include "src/main/save_download.hpp"

namespace vildra::desktop {

bool answer_command(const app::Invoke& invoke, const DownloadServices& services, const OffMain& off_main)
{
    const auto& message = invoke.message;
    if (message.command != kSaveDownloadCommand)
        return false;

    auto name = ipc::read_string_argument(message.command, message.body, "name");
    if (!name) {
        invoke.resolver.reject(name.error().message);
        return true;
    }
    // The file's content is the bulk of the call: read in place, not copied, and most often decoded
    // already by the call's reader, off the main thread.
    auto data = ipc::read_base64_argument(message.command, message.body, "data");
    if (!data) {
        invoke.resolver.reject(data.error().message);
        return true;
    }

    auto answer = [resolver = invoke.resolver](const std::expected<std::string, SaveDownloadError>& saved) {
        if (saved)
            resolver.resolve(*saved);
        else
            resolver.reject(saved.error().message);
    };
    if (const auto* text = std::get_if<std::string_view>(&*data)) {
        answer(save_download(*name, *text, services));
        return true;
    }
    // Decoded already: only the writing is left, which for a large file goes off the main thread
    // with a copy of the content (the call's body is let go when this handler returns).
    const auto content = std::get<std::span<const std::byte>>(*data);
    if (content.size() < kWrittenOffMainFrom || !off_main) {
        answer(save_decoded_download(*name, content, services));
        return true;
    }
    save_decoded_download_off_main(*name, std::vector<std::byte>(content.begin(), content.end()), services, off_main,
                                   std::move(answer));
    return true;
}

bool dispatch_command(const app::AppHandle& app, const app::Invoke& invoke,
                      const std::shared_ptr<DownloadNamesInFlight>& in_flight)
{
    // Every other command goes back unread, before any service is put together.
    if (invoke.message.command != kSaveDownloadCommand)
        return false;
    // The application's workers write, and the answer comes back to the main thread.
    const OffMain off_main = [app](std::function<void()> work, std::function<void()> then) {
        auto job =
            std::make_shared<std::pair<std::function<void()>, std::function<void()>>>(std::move(work), std::move(then));
        auto spawned = app.run_time().spawn([app, job] {
            job->first();
            app.backend().post_to_main_thread(std::move(job->second));
        });
        if (!spawned) {  // the run time is shutting down: write here
            job->first();
            job->second();
        }
    };
    return answer_command(invoke, shipped_download_services(app, in_flight), off_main);
}

}  // namespace vildra::desktop
