// The state of the kernel's test seams (set through testing/kernel/kernel_testing.h), as the kernel's own sources
// ask it. Private to the kernel sources.
#pragma once

#include <cstdint>

#include "platform/kernel/kernel.h"

namespace kernel_seams {

// True while a fake performance counter is installed; then gives its frequency or value.
bool FakeCounterFrequency(int64_t* pFrequency);
bool FakeCounterValue(int64_t* pValue);

// True while the counting Sleep is installed: the call is counted and its hook has run, and the
// caller must not sleep.
bool CountSleep(DWORD dwMilliseconds);

// The command line that replaces the process's, or null.
LPSTR ReplacedCommandLine();

}  // namespace kernel_seams
