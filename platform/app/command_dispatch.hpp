// The dispatcher every page-to-native call ends in: origin class, the permission table, then the
// plugin the key names or the application's command handler.
#pragma once

#include <string>
#include <string_view>

#include "platform/access/origin_class.hpp"
#include "platform/app/invoke.hpp"
#include "platform/base/page_errors/page_error_texts.hpp"
#include "platform/base/url/url.hpp"
#include "platform/ipc/call_reading.hpp"

namespace vildra::app {

class AppHandle;
class Window;

// What makes a page local: the frontend address (or the application protocol's root) and the custom
// schemes registered with the application (none).
struct LocalPages {
    url::Url frontend;
    std::vector<std::string> custom_schemes;

    static LocalPages from_settings(const std::optional<std::string>& frontend_url);
    access::LocalOriginRules rules() const;
};

// The texts of calls that pass the table but find nothing to run.
using page_errors::command_not_found_message;
using page_errors::plugin_not_found_message;

// The permission table's refusal text for a call of `key` from `page` in `window`, or nothing when
// the table admits it. Decided from the call's head alone, before its body is read.
std::optional<std::string> command_call_refusal(const access::CommandAccessTable& table, const LocalPages& local,
                                                Window& window, std::string_view key, const url::Url& page);

// Runs the call in `window`'s web view through the table and on to its plugin or the command
// handler; every outcome is answered through `resolver` except what a handler keeps to answer later.
void dispatch_command_call(const AppHandle& app, const LocalPages& local, Window& window, ipc::IpcCall call,
                           InvokeResolver resolver);

}  // namespace vildra::app
