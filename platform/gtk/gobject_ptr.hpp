// Owning holders for GObject references and GLib allocations.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vildra::gtk {

// Move-only owner of one GObject reference. adopt() takes a new reference; retain() adds one to a
// borrowed object.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() noexcept = default;
    static GObjectPtr adopt(T* p) noexcept { return GObjectPtr(p); }
    static GObjectPtr retain(T* p) noexcept { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const noexcept { return m_ptr; }
    T* release() noexcept { return std::exchange(m_ptr, nullptr); }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    void reset() noexcept
    {
        if (m_ptr)
            g_object_unref(std::exchange(m_ptr, nullptr));
    }

private:
    explicit GObjectPtr(T* p) noexcept : m_ptr(p) {}
    T* m_ptr = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// A signal connection that disconnects in its destructor; declare it after the object it watches.
class SignalConnection {
public:
    SignalConnection() noexcept = default;
    SignalConnection(gpointer instance, gulong id) noexcept : m_instance(instance), m_id(id) {}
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
