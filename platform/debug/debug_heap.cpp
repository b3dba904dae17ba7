// CrtSetDbgFlag: the debug heap's flags and the leak report at exit.
//
// Without hooking the allocator a normal build cannot know which blocks are still allocated: heap
// statistics would count the C runtime's and the libraries' own caches as leaks and break the rule
// that the report is silent when nothing leaks. So the report is LeakSanitizer's: in our sanitizer
// builds it runs at exit by itself; in a program linked with a leak checker otherwise (a normal
// build with -fsanitize=leak, or a program of another's built with -fsanitize=address over our
// archives) the flag has the checker run its end-of-process check at exit, which it then does not
// repeat; otherwise there is nothing to report from and the flag only records itself.
//
// The archives leave the checker's options alone (no __lsan_default_options here): a program that
// links them keeps its own leak reports and may define its own options.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/debug/debug_report.h"

#ifndef BEXARO_SANITIZED
extern "C" void __lsan_do_leak_check() __attribute__((weak));
#endif

namespace {

std::atomic<int> g_nFlags{CRTDBG_ALLOC_MEM_DF};

#ifndef BEXARO_SANITIZED
void CheckLeaksAtExit() {
    if ((g_nFlags.load() & CRTDBG_LEAK_CHECK_DF) && __lsan_do_leak_check) __lsan_do_leak_check();
}
#endif

}  // namespace

int CrtSetDbgFlag(int newFlag) {
    if (newFlag == CRTDBG_REPORT_FLAG) return g_nFlags.load();
    int nOld = g_nFlags.exchange(newFlag);
#ifndef BEXARO_SANITIZED
    if (newFlag & CRTDBG_LEAK_CHECK_DF) {
        static std::once_flag once;
        std::call_once(once, [] { atexit(CheckLeaksAtExit); });
    }
#endif
    return nOld;
}
