// Owning holders for GObject references and GLib allocations.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace vildra::glib {

// Move-only owner of one GObject reference. adopt() takes a new reference; retain() adds one to a
// borrowed object.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() noexcept = default;
    static GObjectPtr adopt(T* p) noexcept { return GObjectPtr(p); }
    static GObjectPtr retain(T* p) noexcept { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) { }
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
    explicit GObjectPtr(T* p) noexcept : m_ptr(p) { }
    T* m_ptr = nullptr;
};

// A g_malloc'd block, freed with g_free.
struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// A GError, freed with g_error_free.
struct GErrorDeleter {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// A GList that owns a reference to each GObject it holds, as GIO's *_get_all() calls return it.
struct GObjectListDeleter {
    void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

}  // namespace vildra::glib
