// Answers the app plugin's commands from the application context.
#include "platform/plugins/app/app_plugin.hpp"

#include "platform/app/application.hpp"

namespace vildra::app_plugin {

// Commands are matched by exact text. Returning true means the call was answered here, and false
// leaves the invoke unresolved. Every answer comes from the context, with the version given in its
// to_string form.
bool AppPlugin::handle_command(const app::AppHandle& app, std::string_view command, const app::Invoke& invoke)
{
    const app::ApplicationContext& context = app.context();
    if (command == "name")
        invoke.resolver.resolve(context.product.name);
    else if (command == "version")
        invoke.resolver.resolve(context.product.version.to_string());
    else if (command == "identifier")
        invoke.resolver.resolve(context.settings.identifier);
    else
        return false;
    return true;
}

}  // namespace vildra::app_plugin
