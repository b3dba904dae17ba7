// Inner loops of the software mixer: reading source frames of any accepted sample type into the
// stereo float accumulator (with gain, gain ramp and linear interpolation), and converting the
// accumulator to the output's format with clipping. The busiest of them, 16-bit stereo at a
// constant gain, come in one set per instruction set; a mixer picks its set once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dsound/formats.h"

namespace dsound {

constexpr DWORD MIX_PERIOD_FRAMES = 512;         // output frames mixed at a time
constexpr uint64_t MIX_ONE = uint64_t{1} << 32;  // one source frame in 32.32 fixed point

struct SpanGains {
    float l, r;    // gains at the first frame
    float dl, dr;  // change per output frame (0 when constant)
};

// 16-bit stereo frames read at a constant gain: from source position `pos` (32.32 frames),
// advancing `step` per output frame. A direct span has a step of one frame and a whole `pos`.
struct StereoSpan {
    const uint8_t* src;
    uint64_t pos, step;
    float gl, gr;
};

// How far ahead of the frame being mixed the wider loops prefetch, in samples, for a span that
// advances `step` per output frame: to the frames the next period will read, so that many voices
// do not wait on memory one after another.
constexpr size_t PrefetchAheadSamples(uint64_t step) {
    return static_cast<size_t>((step * MIX_PERIOD_FRAMES) >> 32) * 2;
}

// One instruction set's loops. Each mixes `n` output frames into `acc` (interleaved stereo); the
// caller guarantees that every frame read lies inside the source. The pair loops mix two spans in
// one pass over `acc` with exactly the result of mixing `a` and then `b`.
struct MixKernels {
    void (*direct)(const StereoSpan& s, DWORD n, float* acc);
    void (*linear)(const StereoSpan& s, DWORD n, float* acc);  // interpolated linearly
    void (*directPair)(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc);
    void (*linearPair)(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc);
    // `count` samples of the accumulator as 16-bit samples, clipped.
    void (*toS16)(const float* acc, DWORD count, int16_t* dest);
};

// The sets. The SSE2 and AVX2 ones are null where the build or the processor lacks them.
const MixKernels& PortableMixKernels();
const MixKernels* Sse2MixKernels();
const MixKernels* Avx2MixKernels();
// The widest set this processor runs.
const MixKernels& SelectMixKernels();

// Mixes `n` output frames into `acc` from `src` in any format, starting at source position `pos`
// and advancing `step` per output frame. Interpolates between frame floor(p) and floor(p) + 1
// unless step is one frame and pos whole; the caller guarantees that every frame read lies inside
// the buffer. Portable loops: the mixer hands constant-gain 16-bit stereo to its set instead.
void MixSpan(const SampleFormat& fmt, const uint8_t* src, uint64_t pos, uint64_t step, DWORD n,
             const SpanGains& g, float* acc);

// Reads frame `index` as a stereo pair (mono is duplicated).
void ReadFrame(const SampleFormat& fmt, const uint8_t* src, DWORD index, float* l, float* r);

// Writes `n` frames of the stereo accumulator in the output format (1 or 2 channels), clipped;
// 16-bit stereo through the set's loop.
void ConvertOutput(const MixKernels& kernels, const float* acc, DWORD n, const SampleFormat& out, void* dest);

// The pair loop of a set that has no faster one: `a`, then `b`.
template <void (*Mix)(const StereoSpan&, DWORD, float*)>
void InTurn(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc) {
    Mix(a, n, acc);
    Mix(b, n, acc);
}

// The portable loops that the wider sets finish their spans with.
void MixLinearS16StereoPortable(const StereoSpan& s, DWORD n, float* acc);
void ToS16Portable(const float* acc, DWORD count, int16_t* dest);

}  // namespace dsound
