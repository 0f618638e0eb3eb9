// The application's own command handler: the one command `save_download`.
#include "src/main/dispatch_command.hpp"

#include "platform/ipc/command_arguments.hpp"
#include "src/main/save_download.hpp"

namespace vildra::desktop {

bool answer_command(const app::Invoke& invoke, const DownloadServices& services)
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

    const auto* text = std::get_if<std::string_view>(&*data);
    auto saved = text ? save_download(*name, *text, services)
                      : save_decoded_download(*name, std::get<std::span<const std::byte>>(*data), services);
    if (saved)
        invoke.resolver.resolve(*saved);
    else
        invoke.resolver.reject(saved.error().message);
    return true;
}

bool dispatch_command(const app::AppHandle& app, const app::Invoke& invoke,
                      const std::shared_ptr<DownloadNamesInFlight>& in_flight)
{
    // Every other command goes back unread, before any service is put together.
    if (invoke.message.command != kSaveDownloadCommand)
        return false;
    return answer_command(invoke, shipped_download_services(app, in_flight));
}

}  // namespace vildra::desktop
