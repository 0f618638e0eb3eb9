// Memory that a C library function allocated for its caller, owned by one holder.
#pragma once

#include <cstdlib>
#include <memory>

namespace vildra::posix {

// Releases with free(3) what the function returned (realpath(3), __cxa_demangle and the like).
struct FreeDeleter {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

// An owning pointer to malloc(3)'d memory; freed when dropped.
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace vildra::posix
