// AVX2 versions of the 16-bit stereo loops, with a pair loop that loads and stores the accumulator
// once for two voices, and of the resampler's filter. Compiled for AVX2 and FMA function by function so that the rest of the
// program runs on any x86-64; the set is offered only on processors that have both.
#include "platform/dsound/mixer/kernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#define BEXARO_AVX2 __attribute__((target("avx2,fma")))

namespace dsound {

namespace {

constexpr size_t kAheadSamples = PrefetchAheadSamples(MIX_ONE);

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
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + kAheadSamples), _MM_HINT_T0);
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
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + kAheadSamples), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q + 2 * i + kAheadSamples), _MM_HINT_T0);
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

// Four output frames a step, tap group by tap group so that their eight sums stay in registers;
// then the sums are added across together, [l0 r0 l1 r1] and [l2 r2 l3 r3] coming out of three
// rounds of pairwise additions.
template <DWORD kGroups>
BEXARO_AVX2 void ResampleGroups(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                                uint64_t step, DWORD n, float gl, float gr, float* acc) {
    const DWORD taps = filter.taps;
    const __m128 g = _mm_setr_ps(gl, gr, gl, gr);
    const DWORD groups = kGroups != 0 ? kGroups : taps / 8;
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        const float* c[4];
        const float* x[4];
        const float* y[4];
        __m256 sl[4], sr[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const uint64_t q = pos + j * step;
            c[j] = filter.Row(static_cast<uint32_t>(q));
            x[j] = l + (q >> 32);
            y[j] = r + (q >> 32);
            const __m256 w = _mm256_load_ps(c[j]);
            sl[j] = _mm256_mul_ps(w, _mm256_loadu_ps(x[j]));
            sr[j] = _mm256_mul_ps(w, _mm256_loadu_ps(y[j]));
        }
#pragma GCC unroll 8
        for (DWORD g = 1; g < groups; ++g) {
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                const __m256 w = _mm256_load_ps(c[j] + 8 * g);
                sl[j] = _mm256_fmadd_ps(w, _mm256_loadu_ps(x[j] + 8 * g), sl[j]);
                sr[j] = _mm256_fmadd_ps(w, _mm256_loadu_ps(y[j] + 8 * g), sr[j]);
            }
        }
        const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(sl[0], sr[0]), _mm256_hadd_ps(sl[1], sr[1]));
        const __m256 b = _mm256_hadd_ps(_mm256_hadd_ps(sl[2], sr[2]), _mm256_hadd_ps(sl[3], sr[3]));
        // a = [l0 r0 l1 r1 | l0 r0 l1 r1] in two halves of the taps; so is b for frames 2 and 3.
        const __m128 va = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        const __m128 vb = _mm_add_ps(_mm256_castps256_ps128(b), _mm256_extractf128_ps(b, 1));
        _mm_storeu_ps(acc + 2 * i, _mm_fmadd_ps(va, g, _mm_loadu_ps(acc + 2 * i)));
        _mm_storeu_ps(acc + 2 * i + 4, _mm_fmadd_ps(vb, g, _mm_loadu_ps(acc + 2 * i + 4)));
        pos += 4 * step;
    }
    for (; i < n; ++i) {
        const float* c = filter.Row(static_cast<uint32_t>(pos));
        const float* x = l + (pos >> 32);
        const float* y = r + (pos >> 32);
        __m256 sl = _mm256_mul_ps(_mm256_load_ps(c), _mm256_loadu_ps(x));
        __m256 sr = _mm256_mul_ps(_mm256_load_ps(c), _mm256_loadu_ps(y));
        for (DWORD g = 1; g < groups; ++g) {
            const __m256 w = _mm256_load_ps(c + 8 * g);
            sl = _mm256_fmadd_ps(w, _mm256_loadu_ps(x + 8 * g), sl);
            sr = _mm256_fmadd_ps(w, _mm256_loadu_ps(y + 8 * g), sr);
        }
        const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(sl, sr), _mm256_setzero_ps());
        const __m128 v = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        const __m128 sum = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(acc + 2 * i));
        _mm_storel_pi(reinterpret_cast<__m64*>(acc + 2 * i), _mm_fmadd_ps(v, g, sum));
        pos += step;
    }
}

// The resampler's filter, unrolled for the filters of steps up to two frames.
BEXARO_AVX2 void Resample(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                          uint64_t step, DWORD n, float gl, float gr, float* acc) {
    switch (filter.taps / 8) {
        case 4:
            return ResampleGroups<4>(filter, l, r, pos, step, n, gl, gr, acc);
        case 5:
            return ResampleGroups<5>(filter, l, r, pos, step, n, gl, gr, acc);
        case 6:
            return ResampleGroups<6>(filter, l, r, pos, step, n, gl, gr, acc);
        case 7:
            return ResampleGroups<7>(filter, l, r, pos, step, n, gl, gr, acc);
        case 8:
            return ResampleGroups<8>(filter, l, r, pos, step, n, gl, gr, acc);
        default:
            return ResampleGroups<0>(filter, l, r, pos, step, n, gl, gr, acc);
    }
}

}  // namespace

const MixKernels* Avx2MixKernels() {
    // The 16-bit conversions are the SSE2 set's.
    static const MixKernels kAvx2 = {
        MixDirect, MixDirectPair, Resample, Sse2MixKernels() != nullptr ? Sse2MixKernels()->toS16 : ToS16Portable,
        Sse2MixKernels() != nullptr ? Sse2MixKernels()->planarS16Stereo : PlanarS16StereoPortable};
    const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has ? &kAvx2 : nullptr;
}

}  // namespace dsound

#else

namespace dsound {
const MixKernels* Avx2MixKernels() { return nullptr; }
}  // namespace dsound

#endif
