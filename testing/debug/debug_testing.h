// Test seam of the debug-report channel: a capture sink in place of stderr. Part of bexaro::testing,
// which only test programs link.
#pragma once

#include <functional>
#include <string>

#include "platform/debug/debug_report.h"

namespace debug_test {

// The sink receives each report's formatted bytes exactly (before any conversion, without the
// newline the stderr channel adds), until Reset. Its result is CrtDbgReport's: 1 asks to break. It
// stands in for stderr: a report that the report hook takes reaches neither.
void SetSink(std::function<int(const std::string& text)> sink);

// Back to the stderr channel.
void Reset();

}  // namespace debug_test
