// The platform's part of the debug-report channel: where a report's line goes, how its code page
// 932 text is converted, and whether a debugger is attached. One source per platform (linux/,
// windows/); private to the debug sources.
#pragma once

#include <string>

namespace debug_channel {

// Writes one report, as formatted and not yet converted, as the channel's line (StderrLine): to the
// debugger's output where the platform has one, and to the process's error output when `bToStderr`,
// in one piece; a closed or missing error output loses it and nothing else.
void WriteReport(const std::string& text, bool bToStderr);

// True while a debugger (on Linux a tracer) is attached to the process.
bool DebuggerAttached();

}  // namespace debug_channel
