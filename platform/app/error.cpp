// Names and debug descriptions of platform errors.
#include "platform/app/error.hpp"

#include <nlohmann/json.hpp>

namespace vildra::app {

std::string_view error_code_name(ErrorCode code)
{
    switch (code) {
    case ErrorCode::RandomSource:
        return "RandomSource";
    case ErrorCode::PluginInitialization:
        return "PluginInitialization";
    case ErrorCode::WindowBuild:
        return "WindowBuild";
    case ErrorCode::LabelTaken:
        return "LabelTaken";
    case ErrorCode::Setup:
        return "Setup";
    case ErrorCode::Backend:
        return "Backend";
    }
    return "Unknown";
}

std::string Error::debug_description() const
{
    // The message is quoted as a JSON string so that line breaks and quotes stay visible.
    return std::string(error_code_name(code)) + "(" +
           nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

}  // namespace vildra::app
