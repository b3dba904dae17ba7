// The debug channel's test hook, null unless a test program's testing target sets it.
#include "platform/debug/debug_hook.h"

namespace debug_report_internal {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace debug_report_internal
