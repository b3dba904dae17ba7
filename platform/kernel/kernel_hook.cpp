// The kernel's test hook, null unless a test program's testing target sets it.
#include "platform/kernel/kernel_hook.h"

namespace kernel_internal {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace kernel_internal
