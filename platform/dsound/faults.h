// Fault injection of the software DirectSound: every operation asks here first whether it should
// fail, and the call is counted either way. Driven by the seams in testing/dsound/dsound_testing.h.
#pragma once

#include "testing/dsound/dsound_testing.h"

namespace dsound {

// Counts one call of `op`; returns the injected failure code, or DS_OK to go on.
HRESULT CheckFault(dsound_test::Op op);

// True while Restore should answer DSERR_BUFFERLOST whatever the device's state; consumes one.
bool ConsumeRestoreFailure();

}  // namespace dsound
