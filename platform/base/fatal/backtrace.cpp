// The backtrace of the calling thread, as lines of text for the fatal-error report.
#include "platform/base/fatal/backtrace.hpp"

#include <backtrace.h>
#include <cstdint>
#include <cstdio>
#include <cxxabi.h>

#include "platform/base/posix/malloc_ptr.hpp"

namespace vildra::fatal {

namespace {

struct Collector {
    backtrace_state* state = nullptr;
    std::string* out = nullptr;
    int frame = 0;
};

std::string demangled(const char* name)
{
    int status = 0;
    const posix::MallocPtr<char> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status));
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

void on_symbol(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t)
{
    if (name)
        *static_cast<std::string*>(data) = demangled(name);
}

void on_symbol_error(void*, const char*, int) { }

int on_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function)
{
    auto& collector = *static_cast<Collector*>(data);
    if (pc == static_cast<std::uintptr_t>(-1))
        return 0;
    std::string name;
    if (function)
        name = demangled(function);
    else
        backtrace_syminfo(collector.state, pc, on_symbol, on_symbol_error, &name);  // no debug information
    if (name.empty())
        name = "??";

    char address[2 + 2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(address, sizeof address, "0x%jx", static_cast<std::uintmax_t>(pc));
    std::string& out = *collector.out;
    out += "  #" + std::to_string(collector.frame++) + " " + address + " " + name;
    if (file)
        out += " at " + std::string(file) + ":" + std::to_string(line);
    out += "\n";
    return 0;
}

void on_error(void* data, const char* message, int error)
{
    // A missing debug section is reported here with error -1; the frames still come through.
    if (error == -1)
        return;
    auto& collector = *static_cast<Collector*>(data);
    *collector.out += "  (backtrace incomplete: " + std::string(message ? message : "unknown failure") + ")\n";
}

}  // namespace

void append_backtrace(std::string& out)
{
    Collector collector{.out = &out};
    // The state lives until the process ends, which a fatal report is about to bring about anyway;
    // libbacktrace offers no way to free it.
    collector.state = backtrace_create_state(nullptr, 1, on_error, &collector);
    if (!collector.state) {
        out += "  (backtrace unavailable)\n";
        return;
    }
    backtrace_full(collector.state, 1, on_frame, on_error, &collector);
}

}  // namespace vildra::fatal
