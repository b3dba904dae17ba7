// AVX2 versions of the 16-bit stereo loops, with a pair loop that loads and stores the accumulator
// once for two voices, and of the resampler's filter (the other types' loops are in spans_avx2.cpp).
// Compiled for AVX2 and FMA function by function so that the rest of the program runs on any
// x86-64; the set is offered only on processors that have both.
#include "platform/dsound/mixer/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "platform/dsound/mixer/resample_sums_avx2.h"

namespace dsound_internal {

namespace {

constexpr size_t AHEAD_SAMPLES = PrefetchAheadSamples(MIX_ONE);

// Four frames of 16-bit stereo at `p`, times `g`, added to `acc`.
BEXARO_AVX2 inline void MixFour(const int16_t* p, __m256 g, float* acc) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(x));
    _mm256_storeu_ps(acc, _mm256_fmadd_ps(v, g, _mm256_loadu_ps(acc)));
}

BEXARO_AVX2 void MixDirect(const StereoSpan& s, DWORD n, float* acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(s.src) + static_cast<size_t>(s.pos >> 32) * 2;
    const float l = s.gl / 32768.0f, r = s.gr / 32768.0f;
    const __m256 g = _mm256_setr_ps(l, r, l, r, l, r, l, r);
    DWORD i = 0;
    for (; i + 16 <= n; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + AHEAD_SAMPLES), _MM_HINT_T0);
        MixFour(p + 2 * i, g, acc + 2 * i);
        MixFour(p + 2 * i + 8, g, acc + 2 * i + 8);
        MixFour(p + 2 * i + 16, g, acc + 2 * i + 16);
        MixFour(p + 2 * i + 24, g, acc + 2 * i + 24);
    }
    for (; i + 4 <= n; i += 4) MixFour(p + 2 * i, g, acc + 2 * i);
    for (; i < n; ++i) {
        acc[2 * i] = std::fma(static_cast<float>(p[2 * i]), l, acc[2 * i]);
        acc[2 * i + 1] = std::fma(static_cast<float>(p[2 * i + 1]), r, acc[2 * i + 1]);
    }
}

BEXARO_AVX2 void MixDirectPair(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(a.src) + static_cast<size_t>(a.pos >> 32) * 2;
    const int16_t* q = reinterpret_cast<const int16_t*>(b.src) + static_cast<size_t>(b.pos >> 32) * 2;
    const float al = a.gl / 32768.0f, ar = a.gr / 32768.0f, bl = b.gl / 32768.0f, br = b.gr / 32768.0f;
    const __m256 ga = _mm256_setr_ps(al, ar, al, ar, al, ar, al, ar);
    const __m256 gb = _mm256_setr_ps(bl, br, bl, br, bl, br, bl, br);
    auto four = [&](DWORD at) BEXARO_AVX2 {
        const __m256 x = _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at))));
        const __m256 y = _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2 * at))));
        _mm256_storeu_ps(acc + 2 * at,
                         _mm256_fmadd_ps(y, gb, _mm256_fmadd_ps(x, ga, _mm256_loadu_ps(acc + 2 * at))));
    };
    DWORD i = 0;
    for (; i + 16 <= n; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + AHEAD_SAMPLES), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q + 2 * i + AHEAD_SAMPLES), _MM_HINT_T0);
        four(i);
        four(i + 4);
        four(i + 8);
        four(i + 12);
    }
    for (; i + 4 <= n; i += 4) four(i);
    for (; i < n; ++i) {
        acc[2 * i] = std::fma(static_cast<float>(p[2 * i]), al, acc[2 * i]);
        acc[2 * i + 1] = std::fma(static_cast<float>(p[2 * i + 1]), ar, acc[2 * i + 1]);
        acc[2 * i] = std::fma(static_cast<float>(q[2 * i]), bl, acc[2 * i]);
        acc[2 * i + 1] = std::fma(static_cast<float>(q[2 * i + 1]), br, acc[2 * i + 1]);
    }
}

// Four output frames a step. Each frame's phase is found by a shift of its fraction (no division,
// the row length a constant for the unrolled filters), its central coefficients moved toward the
// next phase's by the rest of the fraction, the right channel is read at a fixed distance
// from the left so that few registers hold addresses, and the eight sums are added across at the
// end: [l0 r0 l1 r1] and [l2 r2 l3 r3] out of two rounds of pairwise additions, then one add of
// the halves gives the four frames' interleaved result for one multiply-add into `acc`. A mono
// source (both channels the same frames) is filtered once, in the same order of sums, and its four
// results are spread to both sides.
template <DWORD GROUPS, bool MONO>
BEXARO_AVX2 void ResampleGroups(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                                uint64_t step, DWORD n, float gl, float gr, float* acc) {
    const size_t taps = GROUPS != 0 ? GROUPS * 8 : filter.taps;
    const DWORD groups = static_cast<DWORD>(taps / 8);
    const float* const rows = filter.rows;
    const unsigned shift = 32 - filter.phaseBits;
    const uint32_t within = (uint32_t{1} << shift) - 1;
    const float unit = filter.unit;
    // The right channel's address from the left's (by integers: they are two arrays).
    const uintptr_t apart = reinterpret_cast<uintptr_t>(r) - reinterpret_cast<uintptr_t>(l);
    auto at = [apart](const float* x) {
        return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(x) + apart);
    };
    // A position's phase block, and its way to the next phase for every lane.
    const size_t inner = GROUPS != 0 ? ResampleInnerTaps(GROUPS * 8) : filter.innerTaps;
    const size_t first = (taps - inner) / 2;
    const size_t stride = taps + inner;
    auto row = [&](uint64_t q) {
        return rows + static_cast<size_t>(static_cast<uint32_t>(q) >> shift) * stride;
    };
    auto between = [&](uint64_t q) BEXARO_AVX2 {
        return _mm256_set1_ps(static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(q) & within)) *
                              unit);
    };
    // Coefficients 8k to 8k + 7 at the position: the phase's, the central ones moved toward the next
    // phase's.
    auto weights = [taps, first, inner](const float* c, __m256 f, DWORD k) BEXARO_AVX2 {
        const size_t at = 8 * static_cast<size_t>(k);
        if (at - first >= inner) return _mm256_load_ps(c + at);
        return _mm256_fmadd_ps(f, _mm256_load_ps(c + taps + (at - first)), _mm256_load_ps(c + at));
    };
    // Calls add(k, coefficients k * 8 to k * 8 + 7) for every group of taps.
    auto sums = [&](const float* c, __m256 f, auto&& add) BEXARO_AVX2 {
#pragma GCC unroll 8
        for (DWORD k = 0; k < groups; ++k) add(k, weights(c, f, k));
    };
    // One frame's sums of both channels. (Two chains of sums a channel, to wait less on the
    // multiply-adds, measured slower.)
    auto stereo = [&](const float* c, __m256 f, const float* x, __m256* left, __m256* right) BEXARO_AVX2 {
        __m256 sl = _mm256_setzero_ps(), sr = sl;
        sums(c, f, [&](DWORD k, __m256 w) BEXARO_AVX2 {
            // Held in a register: else the compiler loads the coefficients again for the right
            // channel, and loads are what this loop waits on.
            asm("" : "+x"(w));
            sl = _mm256_fmadd_ps(w, _mm256_loadu_ps(x + 8 * k), sl);
            sr = _mm256_fmadd_ps(w, _mm256_loadu_ps(at(x) + 8 * k), sr);
        });
        *left = sl;
        *right = sr;
    };
    const __m256 g = _mm256_setr_ps(gl, gr, gl, gr, gl, gr, gl, gr);
    DWORD i = 0;
    if constexpr (MONO) {
        for (; i + 4 <= n; i += 4) {
            __m256 sm[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const uint64_t q = pos + j * step;
                const float* c = row(q);
                const __m256 f = between(q);
                const float* x = l + (q >> 32);
                sm[j] = _mm256_setzero_ps();
                sums(c, f, [&](DWORD k, __m256 w) BEXARO_AVX2 {
                    sm[j] = _mm256_fmadd_ps(w, _mm256_loadu_ps(x + 8 * k), sm[j]);
                });
            }
            AddFourMono(sm[0], sm[1], sm[2], sm[3], g, acc + 2 * i);
            pos += 4 * step;
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m256 sl[4], sr[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const uint64_t q = pos + j * step;
            const float* c = row(q);
            const __m256 f = between(q);
            const float* x = l + (q >> 32);
            stereo(c, f, x, &sl[j], &sr[j]);
        }
        AddFourStereo(sl, sr, g, acc + 2 * i);
        pos += 4 * step;
    }
    for (; i < n; ++i) {
        const float* c = row(pos);
        const __m256 f = between(pos);
        const float* x = l + (pos >> 32);
        __m256 sl, sr;
        stereo(c, f, x, &sl, &sr);
        AddOneStereo(sl, sr, g, acc + 2 * i);
        pos += step;
    }
}

// The mono loop when both channels are the same frames (as the mixer passes a mono source).
template <DWORD GROUPS>
BEXARO_AVX2 void ResampleWith(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                              uint64_t step, DWORD n, float gl, float gr, float* acc) {
    if (l == r) return ResampleGroups<GROUPS, true>(filter, l, r, pos, step, n, gl, gr, acc);
    ResampleGroups<GROUPS, false>(filter, l, r, pos, step, n, gl, gr, acc);
}

// The resampler's filter, unrolled for the filters of steps up to two frames.
BEXARO_AVX2 void Resample(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                          uint64_t step, DWORD n, float gl, float gr, float* acc) {
    WithEightsOfTaps(filter.taps, [&](auto eights) BEXARO_AVX2 {
        ResampleWith<decltype(eights)::value>(filter, l, r, pos, step, n, gl, gr, acc);
    });
}

}  // namespace

const MixKernels* Avx2MixKernels() {
    // The conversion to 16-bit output is the SSE2 set's.
    static const MixKernels AVX2 = {MixDirect,
                                    MixDirectPair,
                                    Avx2DirectFloat,
                                    Avx2DirectFloatPair,
                                    Avx2Span,
                                    Resample,
                                    Sse2MixKernels() != nullptr ? Sse2MixKernels()->toS16 : ToS16Portable,
                                    Avx2Planar,
                                    Avx2Downmix};
    const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has ? &AVX2 : nullptr;
}

}  // namespace dsound_internal

#else

namespace dsound_internal {
const MixKernels* Avx2MixKernels() { return nullptr; }
}  // namespace dsound_internal

#endif
