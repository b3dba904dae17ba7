/*
 * Calls the Reset of six test subsystems in a fixed order, windows first and debug reports last,
 * on the calling thread.
 */
#include "testing/reset_all.h"

#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/mmio/mmio_testing.h"
#include "testing/wave_reader/wave_reader_testing.h"
#include "testing/window/window_testing.h"

void bexaro_testing::ResetAll() {
    window_test::Reset();
    dsound_test::Reset();
    mmio_test::Reset();
    wave_reader_test::Reset();
    kernel_test::Reset();
    debug_test::Reset();
}
