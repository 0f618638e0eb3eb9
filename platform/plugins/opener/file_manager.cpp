// The asynchronous ShowItems call on the session bus, and the folder fallback when it is not answered.
#include "platform/plugins/opener/file_manager.hpp"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/plugins/opener/default_handler.hpp"

namespace vildra::opener {

namespace {

constexpr const char* kBusName = "org.freedesktop.FileManager1";
constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";

using BusConnection = glib::GObjectPtr<GDBusConnection>;
using glib::GErrorPtr;

struct Request {
    std::string item_uri;
    std::string folder_uri;
};

void open_folder(const std::string& folder_uri)
{
    (void)open_with_default_handler(folder_uri);  // nothing more can be done for the user
}

void on_show_items_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    const std::unique_ptr<std::string> folder_uri(static_cast<std::string*>(data));
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
    const GErrorPtr error(raw_error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    open_folder(*folder_uri);
}

void call_show_items(GDBusConnection* bus, const Request& request)
{
    const char* uris[] = {request.item_uri.c_str(), nullptr};
    // Auto-start stays allowed: a desktop's file manager is often started by its first call.
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "ShowItems", g_variant_new("(^ass)", uris, ""),
                           G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_show_items_reply,
                           new std::string(request.folder_uri));
}

// Runs on a GLib pool thread: finding the bus address may mean starting a bus, and connecting means
// a socket and an authentication exchange, none of which may hold up the calling thread.
void connect_in_thread(GTask* task, gpointer, gpointer, GCancellable*) noexcept
{
    GError* raw_error = nullptr;
    const glib::GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!address) {
        g_task_return_error(task, raw_error);
        return;
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, &raw_error);
    if (!bus) {
        g_task_return_error(task, raw_error);
        return;
    }
    g_task_return_pointer(task, bus, g_object_unref);
}

}  // namespace

// The connection and the requests that wait for it; shared with the callbacks still in flight, so that
// a reply arriving after the FileManager is gone finds what it needs.
struct FileManager::Link {
    std::mutex mutex;
    BusConnection bus;
    bool connecting = false;
    std::vector<Request> waiting;

    static void start_connecting(std::shared_ptr<Link> link)
    {
        GTask* task = g_task_new(nullptr, nullptr, on_connected, new std::shared_ptr<Link>(std::move(link)));
        g_task_run_in_thread(task, connect_in_thread);
        g_object_unref(task);
    }

    static void on_connected(GObject*, GAsyncResult* result, gpointer data) noexcept
    {
        const std::unique_ptr<std::shared_ptr<Link>> holder(static_cast<std::shared_ptr<Link>*>(data));
        Link& link = **holder;
        GError* raw_error = nullptr;
        const auto bus =
            BusConnection::adopt(static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &raw_error)));
        const GErrorPtr error(raw_error);

        std::vector<Request> requests;
        {
            const std::lock_guard lock(link.mutex);
            link.connecting = false;
            if (bus)
                link.bus = BusConnection::retain(bus.get());
            requests.swap(link.waiting);
        }
        for (const auto& request : requests) {
            if (bus)
                call_show_items(bus.get(), request);
            else
                open_folder(request.folder_uri);
        }
    }
};

FileManager::FileManager() : m_link(std::make_shared<Link>()) { }
FileManager::~FileManager() = default;

void FileManager::show_item(std::string item_uri, std::string folder_uri) const
{
    BusConnection bus;
    bool connect = false;
    {
        const std::lock_guard lock(m_link->mutex);
        if (m_link->bus && g_dbus_connection_is_closed(m_link->bus.get()))
            m_link->bus.reset();
        if (m_link->bus) {
            bus = BusConnection::retain(m_link->bus.get());
        } else {
            m_link->waiting.push_back(Request{std::move(item_uri), std::move(folder_uri)});
            connect = !std::exchange(m_link->connecting, true);
        }
    }
    if (bus)
        call_show_items(bus.get(), Request{std::move(item_uri), std::move(folder_uri)});
    else if (connect)
        Link::start_connecting(m_link);
}

}  // namespace vildra::opener
