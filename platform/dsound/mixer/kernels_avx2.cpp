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

// The filter's sums for one output frame: eight taps a step for both channels.
struct TapSums {
    __m256 l, r;
};

BEXARO_AVX2 __attribute__((always_inline)) inline TapSums Sums(const float* c, const float* x, const float* y,
                                                                DWORD taps) {
    __m256 sl = _mm256_setzero_ps(), sr = _mm256_setzero_ps();
    for (DWORD k = 0; k < taps; k += 8) {
        const __m256 w = _mm256_load_ps(c + k);
        sl = _mm256_fmadd_ps(w, _mm256_loadu_ps(x + k), sl);
        sr = _mm256_fmadd_ps(w, _mm256_loadu_ps(y + k), sr);
    }
    return {sl, sr};
}

// The resampler's filter, four output frames a step: their eight sums are added across together,
// [l0 r0 l1 r1] and [l2 r2 l3 r3] coming out of three rounds of pairwise additions.
BEXARO_AVX2 void Resample(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                          uint64_t step, DWORD n, float* out) {
    const DWORD taps = filter.taps;
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        TapSums s[4];
        for (int j = 0; j < 4; ++j) {
            const uint64_t q = pos + j * step;
            s[j] = Sums(filter.Row(static_cast<uint32_t>(q)), l + (q >> 32), r + (q >> 32), taps);
        }
        const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(s[0].l, s[0].r), _mm256_hadd_ps(s[1].l, s[1].r));
        const __m256 b = _mm256_hadd_ps(_mm256_hadd_ps(s[2].l, s[2].r), _mm256_hadd_ps(s[3].l, s[3].r));
        // a = [l0 r0 l1 r1 | l0 r0 l1 r1] in two halves of the taps; so is b for frames 2 and 3.
        _mm_storeu_ps(out + 2 * i, _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1)));
        _mm_storeu_ps(out + 2 * i + 4, _mm_add_ps(_mm256_castps256_ps128(b), _mm256_extractf128_ps(b, 1)));
        pos += 4 * step;
    }
    for (; i < n; ++i) {
        const TapSums s = Sums(filter.Row(static_cast<uint32_t>(pos)), l + (pos >> 32), r + (pos >> 32), taps);
        const __m256 a = _mm256_hadd_ps(_mm256_hadd_ps(s.l, s.r), _mm256_setzero_ps());
        const __m128 v = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * i), v);
        pos += step;
    }
}

}  // namespace

const MixKernels* Avx2MixKernels() {
    // The 16-bit conversion is the SSE2 set's.
    static const MixKernels kAvx2 = {MixDirect, MixDirectPair, Resample,
                                     Sse2MixKernels() != nullptr ? Sse2MixKernels()->toS16 : ToS16Portable};
    const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has ? &kAvx2 : nullptr;
}

}  // namespace dsound

#else

namespace dsound {
const MixKernels* Avx2MixKernels() { return nullptr; }
}  // namespace dsound

#endif
