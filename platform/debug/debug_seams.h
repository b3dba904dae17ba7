// The state of the debug channel's test seam (set through testing/debug/debug_testing.h), as the channel asks it.
// Private to the debug sources.
#pragma once

#include <string>

namespace debug_seams {

// True when a capture sink is installed: it has taken `text` and `*pAnswer` is its answer.
bool SinkTakes(const std::string& text, int* pAnswer);

}  // namespace debug_seams
