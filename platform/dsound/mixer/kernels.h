// Inner loops of the software mixer: reading source frames of any accepted sample type into the
// stereo float accumulator (with gain and gain ramp), reading them as planar stereo float for the
// band-limited resampler (mixing 3 to 8 channels down on the way), the resampler's filter itself,
// and converting the accumulator to the output's format with clipping. The busiest of them (16-bit
// stereo at a constant gain, every type's mono and stereo frames, and the filter) come in one set
// per instruction set; a mixer picks its set once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dsound/formats.h"
#include "platform/dsound/mixer/resample_filter.h"

namespace dsound_internal {

constexpr DWORD MIX_PERIOD_FRAMES = 512;         // output frames mixed at a time
constexpr uint64_t MIX_ONE = uint64_t{1} << 32;  // one source frame in 32.32 fixed point

struct SpanGains {
    float l, r;    // gains at the first frame
    float dl, dr;  // change per output frame (0 when constant)
};

// 16-bit (or, for the float loops, float) stereo frames read at a constant gain, one source frame
// per output frame from the whole source frame `pos >> 32` (`step` is one frame).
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

// How 3 to 8 channels become the output's pair: left = sum of l[c] * channel c, right likewise;
// zero past the format's channels.
struct Downmix {
    float l[8], r[8];
};

// One instruction set's loops. The direct ones mix `n` output frames into `acc` (interleaved
// stereo); the caller guarantees that every frame read lies inside the source. The pair loop mixes
// two spans in one pass over `acc` with exactly the result of mixing `a` and then `b`.
struct MixKernels {
    void (*direct)(const StereoSpan& s, DWORD n, float* acc);
    void (*directPair)(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc);
    // The same for float stereo frames: exactly what `span` gives for them at a constant gain.
    void (*directFloat)(const StereoSpan& s, DWORD n, float* acc);
    void (*directFloatPair)(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc);
    // Mixes `n` frames of mono or stereo `src` in any sample type into `acc`, one source frame per
    // output frame from frame `first` on, at the gains `g` (with their ramp); the caller guarantees
    // that every frame read lies inside the buffer.
    void (*span)(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
                 float* acc);
    // The band-limited resampler: adds `n` interleaved stereo frames times the gains to `acc`,
    // output frame i at source position pos + i * step (32.32, relative to `l` and `r`), each the sum
    // of filter.taps planar frames from frame (position >> 32) on, weighted by the filter's
    // coefficients at its fraction. The caller provides every frame those sums read.
    void (*resample)(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                     uint64_t step, DWORD n, float gl, float gr, float* acc);
    // `count` samples of the accumulator as 16-bit samples, clipped.
    void (*toS16)(const float* acc, DWORD count, int16_t* dest);
    // `count` mono or stereo frames of `src` in any sample type from frame `first` as planar float
    // (mono into both), exactly the portable loop's floats.
    void (*planar)(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l, float* r);
    // `count` frames of 3 to 8 channels through `mix` as planar float (ReadPlanar's other case), the
    // portable loop's sums to a rounding or two.
    void (*downmix)(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, DWORD count,
                    float* l, float* r);
};

// The sets. The SSE2, AVX2 and AVX-512 ones are null where the build or the processor lacks them.
const MixKernels& PortableMixKernels();
const MixKernels* Sse2MixKernels();
const MixKernels* Avx2MixKernels();
// The AVX2 set with an AVX-512 resampler's filter.
const MixKernels* Avx512MixKernels();
// The widest set this processor runs.
const MixKernels& SelectMixKernels();

// Reads `count` frames from frame `first` of `src` as planar stereo float: mono into both, stereo
// as it is (both through the set's loop), more channels through `mix`.
void ReadPlanar(const MixKernels& kernels, const SampleFormat& fmt, const Downmix& mix, const uint8_t* src,
                DWORD first, DWORD count, float* l, float* r);

// Adds `n` interleaved stereo frames of `in` to `acc` at the gains `g` (with their ramp), the same
// sums whatever the processor (the SSE2 loop's products and sums are the portable loop's).
void AddStereo(const float* in, DWORD n, const SpanGains& g, float* acc);
// AddStereo's SSE2 loop: the first frames, two at a time; returns how many it mixed.
DWORD Sse2AddStereo(const float* in, DWORD n, const SpanGains& g, float* acc);

// Writes `n` frames of the stereo accumulator in the output format (1 or 2 channels), clipped;
// 16-bit stereo through the set's loop.
void ConvertOutput(const MixKernels& kernels, const float* acc, DWORD n, const SampleFormat& out, void* dest);

// The pair loop of a set that has no faster one: `a`, then `b`.
template <void (*Mix)(const StereoSpan&, DWORD, float*)>
void InTurn(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc) {
    Mix(a, n, acc);
    Mix(b, n, acc);
}

// The portable loops that the wider sets finish their work with (and that tests hold them to).
void SpanPortable(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
                  float* acc);
void PlanarPortable(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l,
                    float* r);
void DownmixPortable(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first,
                     DWORD count, float* l, float* r);
void ResamplePortable(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                      uint64_t step, DWORD n, float gl, float gr, float* acc);
void ToS16Portable(const float* acc, DWORD count, int16_t* dest);
void PlanarS16StereoPortable(const int16_t* src, DWORD count, float* l, float* r);

// The wider sets' loops for every sample type (spans_sse2.cpp, spans_avx2.cpp).
void Sse2Span(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
              float* acc);
void Sse2Planar(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l, float* r);
void Sse2DirectFloat(const StereoSpan& s, DWORD n, float* acc);
void Avx2DirectFloat(const StereoSpan& s, DWORD n, float* acc);
void Avx2DirectFloatPair(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc);
void Avx2Span(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
              float* acc);
void Sse2Downmix(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, DWORD count,
                 float* l, float* r);
void Avx2Downmix(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, DWORD count,
                 float* l, float* r);
void Avx2Planar(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l, float* r);

}  // namespace dsound_internal
