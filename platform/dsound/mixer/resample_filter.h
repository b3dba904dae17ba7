// The band-limited resampler's coefficients: Kaiser-windowed sinc filters in polyphase tables, the
// central half of each interpolated linearly between the phases (the rest, which moves little with
// the position, taken at the middle of 4096 phases) so that no position is rounded audibly. Two filters serve
// the steps up to one source frame per output frame (they cut off at the source's Nyquist
// frequency; the one for steps up to 0.75 with a deeper stop band); above that, one per 1/16 octave
// of step cuts off at the output's. Each is made once, by the first API call that sets a step it
// serves, and kept for the life of the process.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

namespace dsound_internal {

constexpr DWORD RESAMPLE_BASE_TAPS = 32;  // taps of the filter for steps up to one frame
constexpr DWORD RESAMPLE_MAX_TAPS = 256;  // wider steps keep this many, with a narrower band
constexpr DWORD RESAMPLE_HISTORY_FRAMES = RESAMPLE_MAX_TAPS / 2;  // the most a filter reads behind

// The central taps of a filter of `taps`: at least half of them, a whole number of groups of eight
// on either side. Their coefficients change fastest with the position: they are interpolated
// between phases, the others taken at the middle of the phase.
constexpr DWORD ResampleInnerTaps(DWORD taps) {
    DWORD inner = (taps / 2 + 7) & ~7u;
    while ((taps - inner) % 16 != 0) inner += 8;
    return inner;
}

struct ResampleFilter {
    DWORD taps;       // a multiple of 8; output frame at i + f reads frames i - (taps/2 - 1) .. i + taps/2
    DWORD phaseBits;  // 2^phaseBits phases between two source frames
    DWORD innerFirst, innerTaps;  // the central taps (ResampleInnerTaps)
    // 2^phaseBits blocks of `stride` floats, each 64-byte aligned: a phase's coefficients (the
    // central ones at the phase's start, the others at its middle), then how much each central one
    // changes to the next phase (from the last phase, to the first one a frame on).
    const float* rows;
    DWORD stride;  // taps + innerTaps: a multiple of 16 (taps - innerTaps is)
    float unit;    // 2^-(32 - phaseBits): the part of a phase that one step of a fraction is

    // The block of the phase at or before a position whose fraction of a frame is `frac` / 2^32.
    const float* Block(uint32_t frac) const {
        return rows + static_cast<size_t>(frac >> (32 - phaseBits)) * stride;
    }
    // How far the position is from that phase to the next, from 0 to 1 (exact in float).
    float Between(uint32_t frac) const {
        return static_cast<float>(frac & ((1u << (32 - phaseBits)) - 1)) * unit;
    }
    // Coefficient k of `block` at `between`, as the portable loops compute it.
    float Weight(const float* block, float between, DWORD k) const {
        return k - innerFirst < innerTaps ? block[k] + between * block[taps + (k - innerFirst)] : block[k];
    }
};

// Makes the filter for `step` (source frames per output frame, 32.32 fixed point) unless it is made
// already. Allocates and computes (a few milliseconds): API calls only, never the render.
void PrepareResampleFilter(uint64_t step);

// The filter for `step`. If it was never prepared, the nearest made filter of a lower step (at
// least the one for steps up to a frame, which is always made), so that the render never waits.
const ResampleFilter& ResampleFilterFor(uint64_t step);

}  // namespace dsound_internal
