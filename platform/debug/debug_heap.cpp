// CrtSetDbgFlag: the debug heap's flags and the leak report at exit.
//
// Without hooking the allocator a normal build cannot know which blocks are still allocated: heap
// statistics would count the C runtime's and the libraries' own caches as leaks and break the rule
// that the report is silent when nothing leaks. So the report is LeakSanitizer's: in sanitizer
// builds it runs at exit by itself; in a normal build linked with a leak checker (-fsanitize=leak)
// the flag runs its check at exit; otherwise there is nothing to report from and the flag only
// records itself.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/debug/debug_report.h"

#ifndef BEXARO_SANITIZED
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

// Read by a linked leak checker at start-up: its own check at exit gives way to the flag's. Visible
// from the program, where the checker's runtime looks it up, though the library hides the rest.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "leak_check_at_exit=0";
}
#endif

namespace {

std::atomic<int> g_nFlags{CRTDBG_ALLOC_MEM_DF};

#ifndef BEXARO_SANITIZED
void CheckLeaksAtExit() {
    if ((g_nFlags.load() & CRTDBG_LEAK_CHECK_DF) && __lsan_do_recoverable_leak_check)
        __lsan_do_recoverable_leak_check();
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
