// The wave reader's test hook, null unless a test program's testing target sets it.
#include "soundlib/wave_reader_hook.h"

namespace wave_reader_internal {

constinit std::atomic<TestHook*> g_pTestHook{nullptr};

}  // namespace wave_reader_internal
