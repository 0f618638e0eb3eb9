// The default-handler launch through GIO, which reads the user's mimeapps.list and .desktop files.
#include "platform/plugins/opener/default_handler.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/glib/glib_ptr.hpp"

namespace vildra::opener {

[[nodiscard]] std::expected<void, OpenError> open_with_default_handler(std::string_view address)
{
    const std::string uri(address);
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error))
        return {};
    const glib::GErrorPtr error(raw_error);
    return std::unexpected(
        OpenError{OpenErrorCode::LaunchFailed, error ? error->message : "the address could not be opened"});
}

}  // namespace vildra::opener
