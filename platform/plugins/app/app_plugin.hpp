// The core "app" plugin: answers the page's questions about the application's name, version and identifier.
#pragma once

#include "platform/app/plugin.hpp"

namespace vildra::app_plugin {

class AppPlugin final : public app::Plugin {
public:
    std::string_view name() const override { return "app"; }

    // name: the product name; version: the product version's text form; identifier: the application
    // identifier of the configuration. Each is answered at once as a JSON string. Any other command:
    // false, unanswered.
    bool handle_command(const app::AppHandle& app, std::string_view command, const app::Invoke& invoke) override;
};

}  // namespace vildra::app_plugin
