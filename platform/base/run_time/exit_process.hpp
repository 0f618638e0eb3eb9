// Ends the process at once, after flushing what the standard streams still hold.
#pragma once

namespace vildra::run_time {

// Flushes the C and C++ standard output and error streams, then ends the process with `status`
// through _exit(2): no static destructor or atexit handler runs, and threads still busy (a task of
// the run time, a thread parked after a fatal report) are ended with the process instead of being
// waited for. A stream whose lock another thread holds at that moment is left unflushed rather than
// waited for, so that a thread blocked in the middle of a write cannot hold up the end.
[[noreturn]] void exit_process(int status);

}  // namespace vildra::run_time
