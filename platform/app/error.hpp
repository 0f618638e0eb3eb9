// The platform's error value: a closed code and a text, with the debug description start-up reports.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vildra::app {

enum class ErrorCode {
    RandomSource,          // the system's random source failed
    PluginInitialization,  // a plugin refused its options while the application was built
    WindowBuild,           // a window or its web view could not be created
    LabelTaken,            // a window with the label already exists
    Setup,                 // the start-up hook failed
    Backend,               // the toolkit could not be initialised
};

std::string_view error_code_name(ErrorCode code);

struct Error {
    ErrorCode code;
    std::string message;

    // For example: WindowBuild("the web view could not be created").
    std::string debug_description() const;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(ErrorCode code, std::string message)
{
    return std::unexpected(Error{code, std::move(message)});
}

}  // namespace vildra::app
