// The text of the window-state file: reading it strictly and writing it in its one pretty-printed form.
#pragma once

#include <string>
#include <string_view>

#include "platform/plugins/window_state/saved_window_record.hpp"

namespace vildra::window_state {

// The map a file's text holds, accepted only as a whole: one top-level object (nesting at most 128
// deep, only white space around it, no key repeated) whose values are records, each an object with
// all ten keys (others ignored) or an array of the ten values in order; sizes are integers that fit
// 32 bits unsigned, positions integers that fit 32 bits signed, the flags true or false. Any fault
// gives an empty map: a damaged file must never stop the window from opening.
WindowStateMap parse_window_state(std::string_view text);

// The map as the file holds it: two spaces of indentation per level, ": " between key and value,
// the ten keys of each record in their order, no line break after the final brace, "{}" when empty.
std::string serialize_window_state(const WindowStateMap& records);

}  // namespace vildra::window_state
