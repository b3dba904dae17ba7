// The debugging runtime's report channel and leak report, as the library's ReportError uses them.
// Emulates: _CrtDbgReport (as CrtDbgReport), _CrtDbgBreak (as CrtDbgBreak), _CrtSetDbgFlag (as
// CrtSetDbgFlag) with the allocation-tracking and leak-check-at-exit flags.
// Leaves out: report modes and files, assertion dialogs, heap checking of every allocation.
// Each report is one line on stderr; code page 932 text becomes UTF-8 when the locale's codeset is
// UTF-8 and stays raw bytes otherwise.
#pragma once

#include "platform/win32.h"

#include <functional>
#include <string>

#define CRT_WARN 0
#define CRT_ERROR 1
#define CRT_ASSERT 2

#define CRTDBG_ALLOC_MEM_DF 0x01
#define CRTDBG_LEAK_CHECK_DF 0x20
#define CRTDBG_REPORT_FLAG (-1)

// Formats `format` printf-style with its arguments and sends the text to the sink. Returns 1 when
// the sink asks to break into the debugger, else 0. `file`, `line` and `module` may be null / 0.
int CrtDbgReport(int reportType, const char* file, int line, const char* module, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Breaks into the debugger when one is attached (a tracer); otherwise does nothing.
void CrtDbgBreak();

// Sets the debug-heap flags and returns the previous ones (CRTDBG_REPORT_FLAG only reads them).
// With CRTDBG_LEAK_CHECK_DF the program reports blocks still allocated at exit; silent when none.
int CrtSetDbgFlag(int newFlag);

namespace debug_report_test {
// The sink receives each report's formatted bytes exactly (before any conversion, without the
// newline the stderr channel adds). Its result is CrtDbgReport's: 1 asks to break. An empty
// function restores the stderr channel.
void SetSink(std::function<int(const std::string& text)> sink);

// Writes one report as the stderr channel does (conversion and newline), into `fd`; for tests of
// the channel itself.
void WriteToFd(int fd, const std::string& text);
}  // namespace debug_report_test
