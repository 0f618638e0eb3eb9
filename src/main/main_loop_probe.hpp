// A probe of the main loop's stalls, for the benchmarks; only the test-settings binary starts it.
#pragma once

namespace vildra::desktop {

// Runs a callback on the main loop every 10 ms for the rest of the process and appends a line
// "<gap in microseconds> <monotonic time in microseconds>" to the file at `path` for each gap
// between two runs longer than 20 ms. A file that cannot be opened starts nothing.
void start_main_loop_probe(const char* path);

}  // namespace vildra::desktop
