// The band-limited resampler's coefficients: Kaiser-windowed sinc filters in polyphase tables. One
// filter serves every step up to one source frame per output frame (it cuts off at the source's
// Nyquist frequency); above that, one per 1/16 octave of step cuts off at the output's. Each is made
// once, by the first API call that sets a step it serves, and kept for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

namespace dsound {

constexpr DWORD RESAMPLE_BASE_TAPS = 32;   // taps of the filter for steps up to one frame
constexpr DWORD RESAMPLE_MAX_TAPS = 256;   // wider steps keep this many, with a narrower band
constexpr DWORD RESAMPLE_HISTORY_FRAMES = RESAMPLE_MAX_TAPS / 2;  // the most a filter reads behind

struct ResampleFilter {
    DWORD taps;       // a multiple of 8; output frame at i + f reads frames i - (taps/2 - 1) .. i + taps/2
    DWORD phaseBits;  // 2^phaseBits phases between two source frames, the nearest one taken
    const float* rows;  // 2^phaseBits + 1 rows of `taps` coefficients, each row 32-byte aligned

    // The coefficients for a position whose fraction of a frame is `frac` / 2^32.
    const float* Row(uint32_t frac) const {
        const uint64_t phase = (static_cast<uint64_t>(frac) + (uint64_t{1} << (31 - phaseBits))) >> (32 - phaseBits);
        return rows + static_cast<size_t>(phase) * taps;
    }
};

// Makes the filter for `step` (source frames per output frame, 32.32 fixed point) unless it is made
// already. Allocates and computes (a few milliseconds): API calls only, never the render.
void PrepareResampleFilter(uint64_t step);

// The filter for `step`. If it was never prepared, the nearest made filter of a lower step (at
// least the one for steps up to a frame, which is always made), so that the render never waits.
const ResampleFilter& ResampleFilterFor(uint64_t step);

}  // namespace dsound
