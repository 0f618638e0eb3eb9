// The backend's GObject holders: the GLib owners, and signal connections that end with their holder.
#pragma once

#include <glib-object.h>

#include <utility>

#include "platform/glib/glib_ptr.hpp"

namespace vildra::gtk {

// The GLib-only owners live in platform/glib; the backend names them as its own.
using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;

// A signal connection that disconnects in its destructor; declare it after the object it watches.
class SignalConnection {
public:
    SignalConnection() noexcept = default;
    SignalConnection(gpointer instance, gulong id) noexcept : m_instance(instance), m_id(id) { }
    SignalConnection(SignalConnection&& o) noexcept
        : m_instance(std::exchange(o.m_instance, nullptr)), m_id(std::exchange(o.m_id, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& o) noexcept
    {
        if (this != &o) {
            disconnect();
            m_instance = std::exchange(o.m_instance, nullptr);
            m_id = std::exchange(o.m_id, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() noexcept
    {
        if (m_instance && m_id && g_signal_handler_is_connected(m_instance, m_id))
            g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// Connects `callback` (a static trampoline) with `data`; the connection ends when the holder goes.
template <typename Callback>
SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback, gpointer data)
{
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace vildra::gtk
