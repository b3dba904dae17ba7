// Test seam of the debug-report channel: a capture sink in place of stderr.
#pragma once

#include <functional>
#include <string>

#include "platform/debug/debug_report.h"

namespace debug_test {

// The sink receives each report's formatted bytes exactly (before any conversion, without the
// newline the stderr channel adds). Its result is CrtDbgReport's: 1 asks to break. An empty
// function restores the stderr channel. It stands in for stderr: a report that the report hook
// takes reaches neither.
void SetSink(std::function<int(const std::string& text)> sink);

}  // namespace debug_test
