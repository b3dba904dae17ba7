// The pieces of the debug-report channel, open to its tests.
#pragma once

#include <string>

namespace debug_report_internal {

// CP932 bytes as UTF-8; a byte that is no CP932 character is kept as it is.
std::string Cp932ToUtf8(const std::string& text);
// A trace line: a text that ends in a line break of its own (failure texts end without one).
bool IsTraceLine(const std::string& text);
// Whether the environment variable BEXARO_TRACE (its value, null when unset) asks for the trace
// lines on stderr: any value but "" and "0" does.
bool TraceVariableAsks(const char* pszValue);
// The bytes one report puts on stderr: converted when `bUtf8`, with one newline at the end.
std::string StderrLine(const std::string& text, bool bUtf8);
// The TracerPid of a /proc/<pid>/status text; 0 when no tracer is attached.
int TracerPidOf(const std::string& status);
// Writes one report as the stderr channel does (conversion and newline) into `fd`, in one piece.
void WriteLine(int fd, const std::string& text);

}  // namespace debug_report_internal
