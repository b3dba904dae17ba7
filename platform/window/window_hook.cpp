// The window layer's test hook, null unless a test program's testing target sets it.
#include "platform/window/window_hook.h"

namespace window_internal {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace window_internal
