// Test seam of WaveReader: makes its format-block allocations fail.
#pragma once

namespace wave_reader_test {

// After `skip` more allocations that work, the next `count` allocations of a format block fail as if
// memory had run out. FailAllocations(0, 0) turns the failures off.
void FailAllocations(int skip, int count = 1);

}  // namespace wave_reader_test
