// Default hooks of a plugin: accept no options, ignore events.
#include "platform/app/plugin.hpp"

namespace vildra::app {

Result<void> Plugin::initialize(const AppHandle&, const nlohmann::json*) { return {}; }
void Plugin::on_window_event(const AppHandle&, Window&, WindowEvent) { }
bool Plugin::handle_command(const AppHandle&, std::string_view, const Invoke&) { return false; }
void Plugin::on_exit(const AppHandle&) { }

}  // namespace vildra::app
