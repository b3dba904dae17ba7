// Puts every test seam of bexaro::testing back to its default: each subsystem's Reset.
#pragma once

namespace bexaro_testing {

// Back to X11 with no window or class (window_test), the SDL2 output with no fault
// (dsound_test), no file or allocation fault (mmio_test, wave_reader_test), the real counter, Sleep
// and command line (kernel_test), stderr for reports (debug_test). Main thread only, as the windows.
void ResetAll();

}  // namespace bexaro_testing
