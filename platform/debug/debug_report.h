/// @file
/// The debugging runtime's report channel and leak report, as the library's reports use them.
///
/// Emulates: `_CrtDbgReport` (as CrtDbgReport), `_CrtDbgBreak` (as CrtDbgBreak), `_CrtSetReportHook`
/// (as CrtSetReportHook, with a context pointer for the hook), `_CrtSetDbgFlag` (as CrtSetDbgFlag)
/// with the allocation-tracking and leak-check-at-exit flags.
///
/// Leaves out: report modes and files, assertion dialogs, `_CrtSetReportHook2`'s hook lists, heap
/// checking of every allocation.
///
/// Each failure report is one line on stderr; a trace line (a text that ends in its own line break)
/// is one only while a debugger is attached or when the environment variable BEXARO_TRACE is set to
/// anything but "" or "0". Code page 932 text becomes UTF-8 when the locale's codeset is UTF-8 and
/// stays raw bytes otherwise. A program's report hook sees every report first and may take
/// it, so that it can filter or redirect the reports (the stream's trace lines among them): see
/// @ref reports.
#pragma once

#include "platform/win32.h"

#include "platform/bexaro_export.h"

/// @name Report types
/// @{
#define CRT_WARN 0    ///< a warning: every report of the library, its trace lines included
#define CRT_ERROR 1   ///< an error
#define CRT_ASSERT 2  ///< a failed assertion
/// @}

/// @name Debug-heap flags (CrtSetDbgFlag)
/// @{
#define CRTDBG_ALLOC_MEM_DF 0x01   ///< track allocations
#define CRTDBG_LEAK_CHECK_DF 0x20  ///< report the blocks still allocated at exit
#define CRTDBG_REPORT_FLAG (-1)    ///< as the argument of CrtSetDbgFlag: read the flags, change nothing
/// @}

/// Makes a report: formats `format` printf-style with its arguments and hands the text to the report
/// hook, if one is installed; unless the hook takes it, the channel writes it as one line (to stderr,
/// a trace line only when asked for as above, or to the capture sink of the tests, which stands in
/// for stderr and takes every report). Callable from any thread.
/// @param reportType #CRT_WARN, #CRT_ERROR or #CRT_ASSERT.
/// @param file the source file to name, or null (the library passes null).
/// @param line its line, or 0.
/// @param module the module to name, or null.
/// @param format a printf format for the arguments that follow.
/// @return the hook's answer when the hook took the report, else the sink's (1 asks to break into
///         the debugger, which the caller does with CrtDbgBreak), else 0.
BEXARO_API int CrtDbgReport(int reportType, const char* file, int line, const char* module,
                            const char* format, ...) __attribute__((format(printf, 5, 6)));

/// A report hook. It sees each report: its type (CRT_WARN, CRT_ERROR, CRT_ASSERT), its text as
/// formatted (the bytes the library wrote, code page 932 in its Japanese texts, before the channel's
/// conversion and without the newline the channel adds; the stream's trace lines end in a newline of
/// their own, failure texts do not) and the context given when the hook was installed. It returns
/// nonzero when it has taken the report: the channel then writes nothing, and CrtDbgReport returns
/// *returnValue (0 unless the hook sets it; 1 asks to break into the debugger). A hook that returns 0
/// leaves the report to the channel, as if there were no hook.
/// Reports come from any thread (a stream's trace lines from its worker), so a hook may run on several
/// threads at once. A report made on a thread that is inside the hook skips the hook and goes to the
/// channel, so a hook that reports cannot recurse.
typedef int (*CRT_REPORT_HOOK)(int reportType, const char* message, int* returnValue, void* context);

/// Installs `pfnHook` with `pContext`, or removes the hook when `pfnHook` is null, and returns the hook
/// it replaces (null when none); that hook's context goes to *ppPreviousContext when it is given, so the
/// caller can put it back or chain to it. Once it returns, no other thread is still inside the hook it
/// replaced (called from inside a hook it does not wait), so the old hook's context may go.
BEXARO_API CRT_REPORT_HOOK CrtSetReportHook(CRT_REPORT_HOOK pfnHook, void* pContext = nullptr,
                                            void** ppPreviousContext = nullptr);

/// Breaks into the debugger when one is attached (a tracer); otherwise does nothing.
BEXARO_API void CrtDbgBreak();

/// Sets the debug-heap flags and returns the previous ones (#CRTDBG_REPORT_FLAG only reads them).
/// With #CRTDBG_LEAK_CHECK_DF the blocks still allocated at exit are reported, silent when none.
/// The report is LeakSanitizer's: it is made in a program built with `-fsanitize=address` or linked
/// with `-fsanitize=leak`; in any other build the flags are only recorded.
BEXARO_API int CrtSetDbgFlag(int newFlag);
