// Completes the embedded link script with the bridge object's name, JSON-encoded.
#include "platform/plugins/opener/link_script.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/ipc/bridge_name.hpp"

namespace vildra::opener {

namespace {

// A function expression of one parameter, the bridge object's name.
constexpr std::string_view kLinkScriptFunction =
#include "link_script.js.inc"
    ;

}  // namespace

std::string link_script()
{
    std::string script(kLinkScriptFunction);
    while (!script.empty() && (script.back() == '\n' || script.back() == ' '))
        script.pop_back();
    script += "(" + nlohmann::json(std::string(ipc::kBridgeObjectName)).dump() + ");\n";
    return script;
}

}  // namespace vildra::opener
