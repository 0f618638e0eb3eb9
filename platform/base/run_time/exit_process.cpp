// Ends the process at once, after flushing what the standard streams still hold.
#include "platform/base/run_time/exit_process.hpp"

#include <cstdio>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace vildra::run_time {

namespace {

void sync_buffer(std::ostream& stream)
{
    if (auto* buffer = stream.rdbuf())
        buffer->pubsync();
}

// C stdio locks are recursive, so the C++ streams' buffers (which, synchronised with stdio, write
// to the same FILE) can be flushed while this thread holds the lock. Their buffers are synced
// directly: ostream::flush would first flush a tied stream (std::cerr is tied to std::cout), whose
// lock may be the busy one.
void flush_unless_busy(std::FILE* file, std::ostream& first, std::ostream* second)
{
    if (ftrylockfile(file) != 0)
        return;
    sync_buffer(first);
    if (second)
        sync_buffer(*second);
    std::fflush(file);
    funlockfile(file);
}

}  // namespace

void exit_process(int status)
{
    flush_unless_busy(stdout, std::cout, nullptr);
    flush_unless_busy(stderr, std::cerr, &std::clog);
    _exit(status);
}

}  // namespace vildra::run_time
