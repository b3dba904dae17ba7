// Test seam of WaveReader: makes its format-block allocations fail, and counts them. Part of
// bexaro::testing, which only test programs link.
#pragma once

#include "soundlib/wave_reader_hook.h"

namespace wave_reader_test {

using Op = wave_reader_internal::Op;

// After `skip` more calls of `op` that work, the next `count` calls fail (count < 0: every call from
// then on): an allocation fails as if memory had run out. A setting for an operation outside Op does
// nothing (and its CallCount is 0).
void InjectFailure(Op op, int skip = 0, int count = 1);
// Calls of `op` since the last Reset (failed ones included).
int CallCount(Op op);
// Clears every injected failure and count.
void Reset();

}  // namespace wave_reader_test
