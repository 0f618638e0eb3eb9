// The opener's page commands, its native operations and its page script.
#include "platform/plugins/opener/opener_plugin.hpp"

#include <glib.h>

#include <stdlib.h>

#include <cerrno>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/base/posix/malloc_ptr.hpp"
#include "platform/base/run_time/os_error.hpp"
#include "platform/base/run_time/run_time.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/ipc/command_arguments.hpp"
#include "platform/plugins/opener/default_handler.hpp"
#include "platform/plugins/opener/link_script.hpp"
#include "platform/plugins/opener/named_application.hpp"
#include "platform/plugins/opener/opener_scope.hpp"

namespace vildra::opener {

namespace {

// realpath resolves ".", ".." and symbolic links, and it fails when the path does not exist. errno
// is saved at once so that building the message cannot change it.
[[nodiscard]] std::expected<std::string, OpenError> canonical_path(const std::string& path)
{
    const posix::MallocPtr<char> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) {
        const int error = errno;
        return std::unexpected(OpenError{OpenErrorCode::PathNotResolved,
                                         "cannot resolve " + path + ": " + run_time::os_error_description(error)});
    }
    return std::string(resolved.get());
}

// Failure carries GIO's message, or the path itself when no error was set.
[[nodiscard]] std::expected<std::string, OpenError> file_uri(const std::string& absolute_path)
{
    GError* raw_error = nullptr;
    const glib::GCharPtr uri(g_filename_to_uri(absolute_path.c_str(), nullptr, &raw_error));
    if (!uri) {
        const glib::GErrorPtr error(raw_error);
        return std::unexpected(OpenError{OpenErrorCode::NotRepresentable, error ? error->message : absolute_path});
    }
    return std::string(uri.get());
}

// The folder holding a canonical path ("/" for "/" itself and for entries right under it).
std::string containing_folder(const std::string& canonical)
{
    // "/home/a/b.txt" gives "/home/a", "/etc" has its slash at 0 and gives "/", and "/" gives "/".
    const auto slash = canonical.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : canonical.substr(0, slash);
}

// The command scopes that the admitting grants refer to, in grant order.
std::vector<access::ScopeLists> command_scopes_of(const access::CommandAccessTable& table,
                                                  const std::vector<access::CommandGrant>& grants)
{
    // A grant without a scope reference, or with one that the table does not hold, adds nothing.
    std::vector<access::ScopeLists> scopes;
    for (const auto& grant : grants) {
        if (!grant.scope_ref)
            continue;
        if (const auto found = table.command_scopes.find(*grant.scope_ref); found != table.command_scopes.end())
            scopes.push_back(found->second);
    }
    return scopes;
}

std::string refusal_text(const std::string& url, const std::optional<std::string>& with)
{
    std::string text = "Not allowed to open url " + url;
    if (with)
        text += " with " + *with;
    return text;
}

[[nodiscard]] std::expected<void, OpenError> open_address(std::string_view url, std::optional<std::string_view> with)
{
    // A `with` that is present but empty still goes to the named-application path, which refuses
    // it as UnknownApplication.
    if (with)
        return open_with_application(url, *with);
    return open_with_default_handler(url);
}

// Applies the scopes and opens; runs on the run time and answers from there.
void answer_open_url(const app::InvokeResolver& resolver, const std::string& url,
                     const std::optional<std::string>& with, const access::ScopeLists& plugin_scope,
                     const std::vector<access::ScopeLists>& command_scopes)
{
    // The view points into the task's own copy of `with`, so it stays valid for the whole call.
    const std::optional<std::string_view> application = with ? std::optional<std::string_view>(*with) : std::nullopt;
    // The scope check comes before any launch, so a refused address never reaches GIO.
    if (!opener_scope_admits(plugin_scope, command_scopes, url, application)) {
        resolver.reject(refusal_text(url, with));
        return;
    }
    if (auto opened = open_address(url, application); !opened) {
        resolver.reject(opened.error().message);
        return;
    }
    resolver.resolve(nullptr);
}

}  // namespace

// The script runs in every frame, and no world is named for it.
std::optional<app::PageScript> OpenerPlugin::page_script() const
{
    return app::PageScript{.source = link_script(), .frames = app::ScriptFrames::AllFrames, .world = std::nullopt};
}

bool OpenerPlugin::handle_command(const app::AppHandle& app, std::string_view command, const app::Invoke& invoke)
{
    // Argument errors are rejected right away but still return true, because the command was
    // recognised and answered.
    if (command == kOpenUrlCommand) {
        // The arguments are read here; the task takes copies of them and of the scopes, never the
        // call's whole body, so it depends on neither this plugin nor the application staying alive.
        const std::string name(kOpenUrlCommand);
        auto url = ipc::read_string_argument(name, invoke.message.body, "url");
        if (!url) {
            invoke.resolver.reject(url.error().message);
            return true;
        }
        auto with = ipc::read_optional_string_argument(name, invoke.message.body, "with");
        if (!with) {
            invoke.resolver.reject(with.error().message);
            return true;
        }
        const access::CommandAccessTable& table = app.context().access;
        // When the opener has no plugin-level entry, empty scope lists are used.
        const auto entry = table.plugin_scopes.find(kOpenerPluginName);
        // The lambda holds copies of the resolver, the arguments and the scopes, so it can answer
        // later from the run time.
        auto task = [resolver = invoke.resolver, url = std::move(*url), with = std::move(*with),
                     plugin_scope = entry == table.plugin_scopes.end() ? access::ScopeLists{} : entry->second,
                     command_scopes = command_scopes_of(table, invoke.grants)] {
            answer_open_url(resolver, url, with, plugin_scope, command_scopes);
        };
        // When the task cannot be spawned, the rejection is sent here. Otherwise the task answers
        // later, and this call returns before the address is opened.
        if (auto spawned = app.run_time().spawn(std::move(task)); !spawned)
            invoke.resolver.reject("the address could not be opened: " + spawned.error().detail);
        return true;
    }
    if (command == kRevealItemInDirCommand) {
        // The reveal runs on the calling thread, but only path resolution happens here; show_item
        // returns without waiting on the bus.
        auto path = ipc::read_string_argument(std::string(kRevealItemInDirCommand), invoke.message.body, "path");
        if (!path) {
            invoke.resolver.reject(path.error().message);
            return true;
        }
        if (auto revealed = reveal_item_in_dir(*path); !revealed) {
            invoke.resolver.reject(revealed.error().message);
            return true;
        }
        invoke.resolver.resolve(nullptr);
        return true;
    }
    return false;
}

// Opens the address directly, with no scope check; scopes are applied only on the open_url command
// path.
std::expected<void, OpenError> OpenerPlugin::open_url(std::string_view url, std::optional<std::string_view> with) const
{
    return open_address(url, with);
}

std::expected<void, OpenError> OpenerPlugin::reveal_item_in_dir(const std::string& path) const
{
    // The path is resolved first, so the folder is taken from the canonical path with its links
    // already followed.
    auto canonical = canonical_path(path);
    if (!canonical)
        return std::unexpected(canonical.error());
    auto item = file_uri(*canonical);
    if (!item)
        return std::unexpected(item.error());
    // Any failure before this point returns before the file manager is asked, so nothing is shown
    // for a path that did not resolve.
    auto folder = file_uri(containing_folder(*canonical));
    if (!folder)
        return std::unexpected(folder.error());
    // show_item reports nothing back, so success here means only that the request was handed over;
    // the file manager or the folder fallback may still fail.
    m_file_manager.show_item(std::move(*item), std::move(*folder));
    return {};
}

}  // namespace vildra::opener
