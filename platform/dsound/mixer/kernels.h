// Inner loops of the software mixer: reading source frames of any accepted sample type into the
// stereo float accumulator (with gain, gain ramp and linear interpolation), and converting the
// accumulator to the output's format with clipping.
#pragma once

#include <cstdint>

#include "platform/dsound/formats.h"

namespace dsound {

constexpr uint64_t MIX_ONE = uint64_t{1} << 32;  // one source frame in 32.32 fixed point

struct SpanGains {
    float l, r;    // gains at the first frame
    float dl, dr;  // change per output frame (0 when constant)
};

// Mixes `n` output frames into `acc` (interleaved stereo) from `src`, starting at source position
// `pos` (32.32 frames) and advancing `step` per output frame. Interpolates between frame
// floor(p) and floor(p) + 1 unless step is one frame and pos whole; the caller guarantees that
// every frame read lies inside the buffer. A 16-bit stereo span may be held back on the calling
// thread to be mixed in one pass with the next: the next MixSpan or ConvertOutput on the thread
// mixes it, so `src` must stay readable and `acc` untouched, except by further additions, until then.
void MixSpan(const SampleFormat& fmt, const uint8_t* src, uint64_t pos, uint64_t step, DWORD n,
             const SpanGains& g, float* acc);

// Reads frame `index` as a stereo pair (mono is duplicated).
void ReadFrame(const SampleFormat& fmt, const uint8_t* src, DWORD index, float* l, float* r);

// Whether MixSpan may use the processor's wider instructions (AVX2) or keeps to the portable loops.
void UseWideMixLoops(bool wide);

// Writes `n` frames of the stereo accumulator in the output format (1 or 2 channels), clipped.
void ConvertOutput(const float* acc, DWORD n, const SampleFormat& out, void* dest);

}  // namespace dsound
