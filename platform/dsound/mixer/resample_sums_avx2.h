// How the AVX2 and AVX-512 resampler filters add their sums across and into the accumulator: a
// frame's eight lanes of sums of each channel become its left and right results in one fixed order
// of additions, whether the frame is mixed in a group of four or alone, so that a frame's result
// does not depend on the frames mixed beside it. Included by the files compiled for those sets only.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <type_traits>

#include "platform/dsound/mixer/kernels.h"

#define BEXARO_AVX2 __attribute__((target("avx2,fma")))

namespace dsound_internal {

// Four frames of a mono source (one channel's sums a frame) spread to both sides: acc += s * g.
BEXARO_AVX2 inline void AddFourMono(__m256 s0, __m256 s1, __m256 s2, __m256 s3, __m256 g, float* acc) {
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(s0, s1), _mm256_hadd_ps(s2, s3));
    const __m128 m = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m256 v = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(m), spread);
    _mm256_storeu_ps(acc, _mm256_fmadd_ps(v, g, _mm256_loadu_ps(acc)));
}

// Four stereo frames: within each 128-bit half [l0 r0 l1 r1] summed over that half's taps, and so
// for 2 and 3, then one add of the halves gives the interleaved result.
BEXARO_AVX2 inline void AddFourStereo(const __m256* sl, const __m256* sr, __m256 g, float* acc) {
    const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(sl[0], sr[0]), _mm256_hadd_ps(sl[1], sr[1]));
    const __m256 b = _mm256_hadd_ps(_mm256_hadd_ps(sl[2], sr[2]), _mm256_hadd_ps(sl[3], sr[3]));
    const __m256 v = _mm256_add_ps(_mm256_permute2f128_ps(a, b, 0x20), _mm256_permute2f128_ps(a, b, 0x31));
    _mm256_storeu_ps(acc, _mm256_fmadd_ps(v, g, _mm256_loadu_ps(acc)));
}

// One stereo frame, in the same order of additions.
BEXARO_AVX2 inline void AddOneStereo(__m256 sl, __m256 sr, __m256 g, float* acc) {
    const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(sl, sr), _mm256_setzero_ps());
    const __m128 v = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 sum = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(acc));
    _mm_storel_pi(reinterpret_cast<__m64*>(acc), _mm_fmadd_ps(v, _mm256_castps256_ps128(g), sum));
}

// Calls `with(std::integral_constant<DWORD, taps / 8>)` for the filters of steps up to two frames
// (32 to 64 taps, so that their loops are unrolled), `with(std::integral_constant<DWORD, 0>)` for the
// wider ones.
template <typename With>
inline void WithEightsOfTaps(DWORD taps, With&& with) {
    switch (taps / 8) {
        case 4:
            return with(std::integral_constant<DWORD, 4>{});
        case 5:
            return with(std::integral_constant<DWORD, 5>{});
        case 6:
            return with(std::integral_constant<DWORD, 6>{});
        case 7:
            return with(std::integral_constant<DWORD, 7>{});
        case 8:
            return with(std::integral_constant<DWORD, 8>{});
        default:
            return with(std::integral_constant<DWORD, 0>{});
    }
}

}  // namespace dsound_internal

#endif
