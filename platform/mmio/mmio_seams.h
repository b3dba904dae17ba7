// The state of the file functions' test seams (set through testing/mmio/mmio_testing.h), as mmio.cpp asks it.
// Private to the mmio sources.
#pragma once

#include <cstddef>

#include "testing/mmio/mmio_testing.h"

namespace mmio_seams {

// What the seams make of one call.
struct CallPlan {
    bool fail = false;   // the call fails and changes nothing
    long maxBytes = -1;  // at most this many bytes move (< 0: no limit)
};

// Counts one call of `op`, runs its hook and its stall, and says what the call does.
CallPlan EnterOp(mmio_test::MmioOp op);

// The buffer chosen for a file opened now: `*pcbWindow` 0 for the default size.
void BufferChoice(size_t* pcbWindow, bool* pbUseMapping);

}  // namespace mmio_seams
