// The file functions' test hook, null unless a test program's testing target sets it.
#include "platform/mmio/mmio_hook.h"

namespace mmio_internal {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace mmio_internal
