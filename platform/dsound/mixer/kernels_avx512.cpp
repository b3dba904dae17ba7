// The AVX2 set with an AVX-512 resampler's filter: sixteen taps a load instead of eight, so that a
// frame's sums take half the loads, which is what the AVX2 filter waits on. Every output frame's
// sums are folded to the AVX2 loop's eight lanes first and then added across in the same order,
// so that a frame's result does not depend on the frames mixed beside it; sixteen frames at a time
// are added across together, a few frames a vector, which takes fewer shuffles a frame than four
// frames at a time. Compiled for AVX-512 function by function; the set is offered only on
// processors (and systems) that have it. Not in the Windows build: its compiler keeps the stack
// 16-byte aligned, and a 64-byte vector spilled there would fault.
#include "platform/dsound/mixer/kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)

#include <immintrin.h>

#include <cstddef>

#include "platform/dsound/mixer/resample_sums_avx2.h"

// GCC 12's AVX-512 header leaves the unused source of its unmasked operations undefined on purpose,
// and then warns about it where they are inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define BEXARO_AVX512 __attribute__((target("avx512f,avx2,fma")))
// The filter's parts: inlined whatever the compiler's estimate, as a call would pass their vectors
// through memory.
#define BEXARO_AVX512_PART __attribute__((target("avx512f,avx2,fma"), always_inline))

namespace dsound_internal {

namespace {

// Sixteen lanes of sums folded to the AVX2 loop's eight (lane j + lane j + 8).
BEXARO_AVX512 inline __m256 Fold(__m512 s) {
    return _mm256_add_ps(_mm512_castps512_ps256(s),
                         _mm512_castps512_ps256(_mm512_shuffle_f32x4(s, s, _MM_SHUFFLE(3, 2, 3, 2))));
}

constexpr DWORD BLOCK = 16;  // frames added across together

// Two frames' sums folded as Fold does, side by side: [a's eight | b's eight].
BEXARO_AVX512 inline __m512 FoldTwo(__m512 a, __m512 b) {
    return _mm512_add_ps(_mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                         _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
}

// _mm256_hadd_ps in each half of two 512-bit vectors: per 128 bits [x0 + x1, x2 + x3, y0 + y1, y2 + y3].
BEXARO_AVX512 inline __m512 PairSums(__m512 x, __m512 y) {
    return _mm512_add_ps(_mm512_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)),
                         _mm512_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The 128-bit parts 0 + 1 and 2 + 3 of `a`, then those of `b`.
BEXARO_AVX512 inline __m512 HalfSums(__m512 a, __m512 b) {
    return _mm512_add_ps(_mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                         _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Sixteen output frames a step, then four or one at a time as the AVX2 loop, every frame added across
// as that loop does; each frame's taps sixteen at a time (the last eight of a filter whose taps are
// not a multiple of sixteen by a masked load).
template <DWORD EIGHTS, bool MONO>
BEXARO_AVX512 void ResampleSixteens(const ResampleFilter& filter, const float* l, const float* r,
                                    uint64_t pos, uint64_t step, DWORD n, float gl, float gr, float* acc) {
    const size_t taps = EIGHTS != 0 ? EIGHTS * 8 : filter.taps;
    const size_t inner = EIGHTS != 0 ? ResampleInnerTaps(EIGHTS * 8) : filter.innerTaps;
    const size_t first = (taps - inner) / 2;
    const size_t stride = taps + inner;
    const DWORD groups = static_cast<DWORD>((taps + 15) / 16);
    const float* const rows = filter.rows;
    const unsigned shift = 32 - filter.phaseBits;
    const uint32_t within = (uint32_t{1} << shift) - 1;
    const float unit = filter.unit;
    const uintptr_t apart = reinterpret_cast<uintptr_t>(r) - reinterpret_cast<uintptr_t>(l);
    auto at = [apart](const float* x) {
        return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(x) + apart);
    };
    auto row = [&](uint64_t q) {
        return rows + static_cast<size_t>(static_cast<uint32_t>(q) >> shift) * stride;
    };
    auto between = [&](uint64_t q) BEXARO_AVX512_PART {
        return _mm512_set1_ps(static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(q) & within)) *
                              unit);
    };
    // The lanes of group k that hold taps, and those that hold central taps.
    auto lanes = [taps](DWORD k) -> __mmask16 {
        return taps - 16 * static_cast<size_t>(k) >= 16 ? 0xFFFF : 0x00FF;
    };
    auto central = [first, inner](DWORD k) -> __mmask16 {
        unsigned m = 0;
        for (unsigned j = 0; j < 16; ++j)
            if (16 * static_cast<size_t>(k) + j - first < inner) m |= 1u << j;
        return static_cast<__mmask16>(m);
    };
    // Changes 16m to 16m + 15 of a block's central taps (zero outside them).
    auto changeRun = [&](const float* c, ptrdiff_t m) BEXARO_AVX512_PART {
        const ptrdiff_t lo = 16 * m, count = static_cast<ptrdiff_t>(inner);
        if (lo < 0 || lo >= count) return _mm512_setzero_ps();
        if (count - lo >= 16) return _mm512_load_ps(c + taps + lo);
        return _mm512_maskz_load_ps(static_cast<__mmask16>((1u << (count - lo)) - 1), c + taps + lo);
    };
    // The changes of group k's taps (zero for the outer ones). Where the changes start on a cache
    // line (taps a multiple of sixteen) but the central taps halfway into a group, runs of sixteen
    // loaded whole and shifted into place by eight lanes: a load that straddles two lines costs two.
    // Otherwise one masked load at the group's first central tap.
    auto changes = [&](const float* c, DWORD k) BEXARO_AVX512_PART {
        const ptrdiff_t lo = 16 * static_cast<ptrdiff_t>(k) - static_cast<ptrdiff_t>(first);
        if (taps % 16 == 0 && first % 16 == 8) {
            const ptrdiff_t m = (lo - 8) / 16;
            return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(changeRun(c, m + 1)),
                                                           _mm512_castps_si512(changeRun(c, m)), 8));
        }
        return _mm512_maskz_loadu_ps(central(k), c + taps + lo);
    };
    // Coefficients 16k to 16k + 15 at the position (zero past the taps).
    auto weights = [&](const float* c, __m512 f, DWORD k) BEXARO_AVX512_PART {
        const size_t a = 16 * static_cast<size_t>(k);
        const __mmask16 has = lanes(k);
        const __m512 w = has == 0xFFFF ? _mm512_load_ps(c + a) : _mm512_maskz_load_ps(has, c + a);
        if (central(k) == 0) return w;
        return _mm512_fmadd_ps(f, changes(c, k), w);
    };
    auto samples = [&](const float* x, DWORD k) BEXARO_AVX512_PART {
        const __mmask16 has = lanes(k);
        return has == 0xFFFF ? _mm512_loadu_ps(x + 16 * k) : _mm512_maskz_loadu_ps(has, x + 16 * k);
    };
    // The sixteen lanes of sums of the frame at position `q` and fraction `f`, of one channel or of both.
    auto monoSums = [&](uint64_t q, __m512 f) BEXARO_AVX512_PART {
        const float* c = row(q);
        const float* x = l + (q >> 32);
        __m512 s = _mm512_setzero_ps();
#pragma GCC unroll 4
        for (DWORD k = 0; k < groups; ++k) s = _mm512_fmadd_ps(weights(c, f, k), samples(x, k), s);
        return s;
    };
    auto stereoSums = [&](uint64_t q, __m512 f, __m512* left, __m512* right) BEXARO_AVX512_PART {
        const float* c = row(q);
        const float* x = l + (q >> 32);
        __m512 sl = _mm512_setzero_ps(), sr = sl;
#pragma GCC unroll 4
        for (DWORD k = 0; k < groups; ++k) {
            const __m512 w = weights(c, f, k);
            sl = _mm512_fmadd_ps(w, samples(x, k), sl);
            sr = _mm512_fmadd_ps(w, samples(at(x), k), sr);
        }
        *left = sl;
        *right = sr;
    };
    auto mono = [&](uint64_t q) BEXARO_AVX512_PART { return Fold(monoSums(q, between(q))); };
    auto stereo = [&](uint64_t q, __m256* left, __m256* right) BEXARO_AVX512_PART {
        __m512 sl, sr;
        stereoSums(q, between(q), &sl, &sr);
        *left = Fold(sl);
        *right = Fold(sr);
    };
    // A block's sixteen fractions (`between` of each frame) worked out in one vector, kept where each
    // frame's broadcast reads it: shorter work for each frame than its own conversion.
    alignas(64) float betweens[BLOCK];
    const __m512i fractionSteps =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(static_cast<int>(static_cast<uint32_t>(step))));
    auto blockBetweens = [&](uint64_t p) BEXARO_AVX512_PART {
        const __m512i fractions =
            _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(static_cast<uint32_t>(p))), fractionSteps);
        const __m512i rest = _mm512_and_si512(fractions, _mm512_set1_epi32(static_cast<int>(within)));
        _mm512_store_ps(betweens, _mm512_mul_ps(_mm512_cvtepi32_ps(rest), _mm512_set1_ps(unit)));
    };
    const __m512 g16 = _mm512_setr_ps(gl, gr, gl, gr, gl, gr, gl, gr, gl, gr, gl, gr, gl, gr, gl, gr);
    DWORD i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        blockBetweens(pos);
        if constexpr (MONO) {
            // The block's sums added across in AddFourMono's order (each frame's folded eight lanes
            // summed pairwise, those pairs pairwise, then the two halves), a few frames a vector:
            // eight(e) holds frames 8e to 8e + 7 as the two PairSums rounds leave them, and the
            // halves' sums are frames 0 2 4 6 1 3 5 7 8 10 12 14 9 11 13 15, spread to both sides.
            auto eight = [&](int e) BEXARO_AVX512_PART {
                auto two = [&](DWORD j) BEXARO_AVX512_PART {
                    return FoldTwo(monoSums(pos + j * step, _mm512_set1_ps(betweens[j])),
                                   monoSums(pos + (j + 1) * step, _mm512_set1_ps(betweens[j + 1])));
                };
                const DWORD f = 8 * e;
                return PairSums(PairSums(two(f), two(f + 2)), PairSums(two(f + 4), two(f + 6)));
            };
            const __m512 v = HalfSums(eight(0), eight(1));
            const __m512i first = _mm512_setr_epi32(0, 0, 4, 4, 1, 1, 5, 5, 2, 2, 6, 6, 3, 3, 7, 7);
            const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));
            float* const out = acc + 2 * i;
            _mm512_storeu_ps(out,
                             _mm512_fmadd_ps(_mm512_permutexvar_ps(first, v), g16, _mm512_loadu_ps(out)));
            _mm512_storeu_ps(
                out + 16, _mm512_fmadd_ps(_mm512_permutexvar_ps(second, v), g16, _mm512_loadu_ps(out + 16)));
        } else {
#pragma GCC unroll 2
            for (DWORD h = 0; h < BLOCK; h += 8) {
                // In AddFourStereo's order, each channel as a mono frame: four(e) holds frames
                // h + 4e to h + 4e + 3, and the halves' sums are l0 l1 l2 l3 r0 r1 r2 r3 l4 l5 l6 l7
                // r4 r5 r6 r7 of these eight frames.
                auto four = [&](int e) BEXARO_AVX512_PART {
                    auto two = [&](DWORD j) BEXARO_AVX512_PART {
                        __m512 sl, sr;
                        stereoSums(pos + j * step, _mm512_set1_ps(betweens[j]), &sl, &sr);
                        return FoldTwo(sl, sr);
                    };
                    const DWORD f = h + 4 * e;
                    return PairSums(PairSums(two(f), two(f + 1)), PairSums(two(f + 2), two(f + 3)));
                };
                const __m512 v = HalfSums(four(0), four(1));
                const __m512i order = _mm512_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
                float* const out = acc + 2 * (i + h);
                _mm512_storeu_ps(out,
                                 _mm512_fmadd_ps(_mm512_permutexvar_ps(order, v), g16, _mm512_loadu_ps(out)));
            }
        }
        pos += BLOCK * step;
    }
    // The rest as the AVX2 loop, four frames or one at a time: the same sums for every frame.
    const __m256 g = _mm512_castps512_ps256(g16);
    if constexpr (MONO) {
        for (; i + 4 <= n; i += 4) {
            AddFourMono(mono(pos), mono(pos + step), mono(pos + 2 * step), mono(pos + 3 * step), g,
                        acc + 2 * i);
            pos += 4 * step;
        }
    }
    for (; i + 4 <= n; i += 4) {
        __m256 sl[4], sr[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) stereo(pos + j * step, &sl[j], &sr[j]);
        AddFourStereo(sl, sr, g, acc + 2 * i);
        pos += 4 * step;
    }
    for (; i < n; ++i) {
        __m256 sl, sr;
        stereo(pos, &sl, &sr);
        AddOneStereo(sl, sr, g, acc + 2 * i);
        pos += step;
    }
}

template <DWORD EIGHTS>
BEXARO_AVX512 void ResampleWith(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                                uint64_t step, DWORD n, float gl, float gr, float* acc) {
    if (l == r) return ResampleSixteens<EIGHTS, true>(filter, l, r, pos, step, n, gl, gr, acc);
    ResampleSixteens<EIGHTS, false>(filter, l, r, pos, step, n, gl, gr, acc);
}

BEXARO_AVX512 void Resample(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                            uint64_t step, DWORD n, float gl, float gr, float* acc) {
    WithEightsOfTaps(filter.taps, [&](auto eights) BEXARO_AVX512 {
        ResampleWith<decltype(eights)::value>(filter, l, r, pos, step, n, gl, gr, acc);
    });
}

}  // namespace

const MixKernels* Avx512MixKernels() {
    static const MixKernels* const SET = []() -> const MixKernels* {
        const MixKernels* avx2 = Avx2MixKernels();
        if (avx2 == nullptr || !__builtin_cpu_supports("avx512f")) return nullptr;
        static MixKernels set = *avx2;
        set.resample = Resample;
        return &set;
    }();
    return SET;
}

}  // namespace dsound_internal

#else

namespace dsound_internal {
const MixKernels* Avx512MixKernels() { return nullptr; }
}  // namespace dsound_internal

#endif
