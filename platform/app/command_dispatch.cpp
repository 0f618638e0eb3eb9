// Dispatching one admitted or refused call.
#include "platform/app/command_dispatch.hpp"

#include "platform/access/authorize_command.hpp"
#include "platform/app/application_state.hpp"

namespace vildra::app {

namespace {

// The application protocol's root address: its scheme, the host localhost, no port.
url::Url app_protocol_root()
{
    // The result is the local frontend that LocalPages falls back on when no frontend address is
    // configured.
    auto root = url::Url::parse(std::string(access::kAppProtocolScheme) + "://localhost");
    return std::move(*root);  // a fixed text that always parses
}

}  // namespace

LocalPages LocalPages::from_settings(const std::optional<std::string>& frontend_url)
{
    // An address that is set but does not parse falls through to the protocol root instead of
    // failing; custom_schemes stays empty on both paths.
    if (frontend_url) {
        if (auto parsed = url::Url::parse(*frontend_url))
            return LocalPages{std::move(*parsed), {}};
    }
    return LocalPages{app_protocol_root(), {}};
}

// The rules keep a pointer to `frontend`, so they are usable only while this LocalPages is alive
// and has not been moved.
access::LocalOriginRules LocalPages::rules() const { return access::LocalOriginRules{&frontend, custom_schemes}; }

namespace {

auto authorize(const access::CommandAccessTable& table, const LocalPages& local, Window& window, std::string_view key,
               const url::Url& page)
{
    // The table receives the page's origin class, worked out from the local rules, together with
    // the page address itself.
    const access::CommandCall check{
        .key = key,
        .page = {access::classify_origin(page, local.rules()), &page},
        // One web view per window: the web view carries its window's label.
        .webview_label = window.label(),
        .window_label = window.label(),
    };
    return access::authorize_command(table, check);
}

}  // namespace

std::optional<std::string> command_call_refusal(const access::CommandAccessTable& table, const LocalPages& local,
                                                Window& window, std::string_view key, const url::Url& page)
{
    // This uses the same check as dispatch, so a call refused here gets the same text it would get
    // at dispatch; the grants are dropped.
    auto grants = authorize(table, local, window, key, page);
    if (!grants)
        return grants.error().message();
    return std::nullopt;
}

void dispatch_command_call(const AppHandle& app, const LocalPages& local, Window& window, ipc::IpcCall call,
                           InvokeResolver resolver)
{
    // Dispatch checks again against the application's own table, and a refused call is rejected
    // with the table's text.
    auto grants = authorize(app.context().access, local, window, call.key, call.page);
    if (!grants) {
        resolver.reject(grants.error().message());
        return;
    }

    // `call.key` is copied into the message below, not moved, so this view stays valid after the
    // body is moved out.
    const std::string_view key = call.key;
    Invoke invoke{InvokeMessage{call.key, std::move(call.body)}, resolver, std::move(*grants)};
    // For the prefix followed by "fs|read", the plugin is "fs" and the command is "read"; without
    // a bar, the whole rest is the plugin name and the command is empty.
    if (key.starts_with(access::kPluginKeyPrefix)) {
        const std::string_view rest = key.substr(access::kPluginKeyPrefix.size());
        const std::size_t bar = rest.find('|');
        const std::string_view plugin_name = rest.substr(0, bar);
        const std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        // The first plugin whose name matches decides. If it declines, the page gets
        // command-not-found with the full key; if no plugin matches, it gets plugin-not-found.
        for (const auto& plugin : app.plugins()) {
            if (plugin->name() != plugin_name)
                continue;
            if (!plugin->handle_command(app, command, invoke))
                resolver.reject(command_not_found_message(key));
            return;
        }
        resolver.reject(plugin_not_found_message(plugin_name));
        return;
    }
    const CommandHandler& handler = app.command_handler();
    // Command-not-found is the answer both when no handler is installed and when the handler
    // returns false; a handler that returns true has taken on the answer.
    if (!handler || !handler(app, invoke))
        resolver.reject(command_not_found_message(key));
}

}  // namespace vildra::app
