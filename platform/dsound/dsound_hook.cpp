// The software DirectSound's test hook, null unless a test program's testing target sets it.
#include "platform/dsound/dsound_hook.h"

namespace dsound {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace dsound
