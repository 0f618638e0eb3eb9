// Finds an installed application by name among GIO's desktop entries and hands it one address.
#include "platform/plugins/opener/named_application.hpp"

#include <gio/gio.h>

#include <string>

#include "platform/glib/glib_ptr.hpp"

namespace vildra::opener {

namespace {

// GIO's getters can return null, so null becomes an empty view and the comparisons below never
// read through a null pointer.
std::string_view text_or_empty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Keeps what follows the last slash, so "/usr/bin/viewer" gives "viewer"; a program with no slash
// is returned whole.
std::string_view file_name_of(std::string_view program)
{
    const auto slash = program.rfind('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

bool answers_to(GAppInfo* info, std::string_view application)
{
    const std::string_view id = text_or_empty(g_app_info_get_id(info));
    constexpr std::string_view kSuffix = ".desktop";
    if (id == application)
        return true;
    // The size test makes the id exactly the name followed by ".desktop": for "Viewer", the id
    // "Viewer.desktop" is 6 + 8 = 14 characters and matches, while "Viewer2.desktop" is 15
    // characters and does not.
    if (id.size() == application.size() + kSuffix.size() && id.starts_with(application) && id.ends_with(kSuffix))
        return true;
    if (text_or_empty(g_app_info_get_name(info)) == application)
        return true;
    const std::string_view program = text_or_empty(g_app_info_get_executable(info));
    return !program.empty() && file_name_of(program) == application;
}

}  // namespace

[[nodiscard]] std::expected<void, OpenError> open_with_application(std::string_view address,
                                                                   std::string_view application)
{
    // An empty name is refused before the search, because every entry with no id or name reads as
    // empty and would match it.
    if (application.empty())
        return std::unexpected(OpenError{OpenErrorCode::UnknownApplication, "no application was named"});

    // The chosen entry is borrowed from this list, which frees its entries when it goes out of
    // scope, after the launch.
    const glib::GObjectListPtr all(g_app_info_get_all());
    GAppInfo* chosen = nullptr;
    for (GList* item = all.get(); item; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (answers_to(info, application)) {
            chosen = info;
            break;
        }
    }
    if (!chosen)
        return std::unexpected(
            OpenError{OpenErrorCode::UnknownApplication, "no application named " + std::string(application)});

    std::string uri(address);
    // A one-element list on the stack whose data points into `uri`; it stays valid only while
    // `uri` lives, which covers the launch.
    GList uris{uri.data(), nullptr, nullptr};
    GError* raw_error = nullptr;
    if (g_app_info_launch_uris(chosen, &uris, nullptr, &raw_error))
        return {};
    const glib::GErrorPtr error(raw_error);
    return std::unexpected(
        OpenError{OpenErrorCode::LaunchFailed, error ? error->message : "the application could not be started"});
}

}  // namespace vildra::opener
