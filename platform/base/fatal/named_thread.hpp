// Runs a body on a new named thread with a chosen stack size and waits for its result.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vildra::fatal {

enum class ThreadErrorCode {
    InvalidName,     // empty, longer than 15 bytes, or holding a NUL byte
    CouldNotCreate,  // the system refused the thread (os_error tells why)
    BodyFailed,      // the body called fatal_error; its report is already on standard error
};

struct ThreadError {
    ThreadErrorCode code = ThreadErrorCode::CouldNotCreate;
    int os_error = 0;    // the system's error number for CouldNotCreate, else 0
    std::string detail;  // for CouldNotCreate the system's text, e.g.
                         // "Resource temporarily unavailable (os error 11)"
};

namespace detail {
[[nodiscard]] std::expected<void, ThreadError> run_body_on_named_thread(std::string name, std::size_t stack_bytes,
                                                                        std::move_only_function<void()> body);
}

// Starts a thread named `name` (at most 15 bytes, as the system keeps them) with a stack of
// `stack_bytes`, runs `body` on it, waits for it, and returns what the body returned.
//
// How a fatal failure of the body reaches the caller: when the body (or anything it calls on that
// thread) calls fatal_error, the report is written from the body's thread, naming that thread and the
// failing call's source location; then, instead of ending the process, the failing thread tells this
// call that the body failed and parks itself for good (it never unwinds, so nothing on its stack is
// touched again). This call then returns BodyFailed, and the caller decides, typically by printing
// one line of its own and ending the process through run_time::exit_process, which also ends the
// parked thread. An exception escaping the body is treated as a fatal failure of the body.
//
// Threads that the body starts itself are not covered: fatal_error there ends the process.
template <typename F>
auto run_on_named_thread(std::string name, std::size_t stack_bytes, F body)
    -> std::expected<std::invoke_result_t<F&>, ThreadError>
{
    using T = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<T>) {
        return detail::run_body_on_named_thread(std::move(name), stack_bytes, std::move(body));
    } else {
        // Written by the body's thread before it reports completion, read here only after that.
        std::optional<T> result;
        auto ran = detail::run_body_on_named_thread(
            std::move(name), stack_bytes, [&result, body = std::move(body)]() mutable { result.emplace(body()); });
        if (!ran)
            return std::unexpected(std::move(ran.error()));
        return std::move(*result);
    }
}

}  // namespace vildra::fatal
