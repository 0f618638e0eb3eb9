// The names by which threads are told apart in reports: the main thread's, and the calling thread's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vildra::run_time {

// The name under which the main thread appears in every report.
inline constexpr std::string_view kMainThreadName = "main";
// What a report shows for a thread that was never given a name.
inline constexpr std::string_view kUnnamedThreadName = "<unnamed>";
// The longest name the system keeps for a thread, in bytes.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// Whether the calling thread is the process's main thread (its thread id equals the process id).
bool is_main_thread();

// kMainThreadName on the main thread; otherwise the name the thread was given, or
// kUnnamedThreadName when it has none. The system starts a new thread under its creator's name: a
// thread that still carries the main thread's name counts as unnamed, one started by a named thread
// shows that thread's name.
std::string current_thread_name();

// Names the calling thread. False when the name is empty, longer than kMaxThreadNameBytes or holds a
// NUL byte, or when the system refuses it.
bool set_current_thread_name(std::string_view name);

}  // namespace vildra::run_time
