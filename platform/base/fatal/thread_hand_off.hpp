// How fatal_error learns that it runs on the body of run_on_named_thread (internal to this library).
#pragma once

namespace vildra::fatal::detail {

// On a thread running a run_on_named_thread body: tells the waiting thread that the body failed and
// parks the calling thread for good; never returns. Anywhere else: returns at once.
void hand_off_if_on_named_thread();

}  // namespace vildra::fatal::detail
