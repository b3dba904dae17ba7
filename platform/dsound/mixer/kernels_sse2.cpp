// SSE2 versions of the 16-bit stereo loops: four frames a step.
#include "platform/dsound/mixer/kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#include <xmmintrin.h>

namespace dsound {

namespace {

constexpr size_t kAheadSamples = PrefetchAheadSamples(MIX_ONE);

// One frame per output frame.
void MixDirect(const StereoSpan& s, DWORD n, float* __restrict acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(s.src) + static_cast<size_t>(s.pos >> 32) * 2;
    const float gl = s.gl, gr = s.gr;
    const __m128 g = _mm_setr_ps(gl / 32768.0f, gr / 32768.0f, gl / 32768.0f, gr / 32768.0f);
    DWORD i = 0;
    auto four = [&](DWORD at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at));
        const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
        _mm_storeu_ps(acc + 2 * at, _mm_add_ps(_mm_loadu_ps(acc + 2 * at), _mm_mul_ps(lo, g)));
        _mm_storeu_ps(acc + 2 * at + 4, _mm_add_ps(_mm_loadu_ps(acc + 2 * at + 4), _mm_mul_ps(hi, g)));
    };
    for (; i + 16 <= n; i += 16) {
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + kAheadSamples), _MM_HINT_T0);
        four(i);
        four(i + 4);
        four(i + 8);
        four(i + 12);
    }
    for (; i + 4 <= n; i += 4) four(i);
    for (; i < n; ++i) {
        acc[2 * i] += static_cast<float>(p[2 * i]) * (gl / 32768.0f);
        acc[2 * i + 1] += static_cast<float>(p[2 * i + 1]) * (gr / 32768.0f);
    }
}

// Linearly interpolated: four output frames a step, each from the frame pair (floor(p),
// floor(p) + 1) loaded at once; the fractions stay in a vector of their top 24 bits.
void MixLinear(const StereoSpan& s, DWORD n, float* __restrict acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(s.src);
    uint64_t pos = s.pos;
    const uint64_t step = s.step;
    const __m128 g = _mm_setr_ps(s.gl / 32768.0f, s.gr / 32768.0f, s.gl / 32768.0f, s.gr / 32768.0f);
    const __m128 fracScale = _mm_set1_ps(1.0f / 16777216.0f);
    const uint32_t s32 = static_cast<uint32_t>(step);
    const uint32_t f0 = static_cast<uint32_t>(pos);
    __m128i frac = _mm_setr_epi32(static_cast<int>(f0), static_cast<int>(f0 + s32),
                                  static_cast<int>(f0 + 2 * s32), static_cast<int>(f0 + 3 * s32));
    const __m128i frac4 = _mm_set1_epi32(static_cast<int>(4 * s32));
    auto widen = [](__m128i x, __m128* lo, __m128* hi) {
        *lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        *hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
    };
    auto lerp2 = [&](__m128 a, __m128 b, __m128 f, float* out) {
        const __m128 first = _mm_movelh_ps(a, b);   // frame floor(p) of two outputs
        const __m128 second = _mm_movehl_ps(b, a);  // frame floor(p) + 1 of the same two
        const __m128 v = _mm_add_ps(first, _mm_mul_ps(_mm_sub_ps(second, first), f));
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(v, g)));
    };
    const size_t ahead = PrefetchAheadSamples(step);
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint64_t q0 = pos, q1 = pos + step, q2 = pos + 2 * step, q3 = pos + 3 * step;
        if ((i & 7) == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + (q0 >> 32) * 2 + ahead), _MM_HINT_T0);
        const __m128i x01 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q0 >> 32) * 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q1 >> 32) * 2)));
        const __m128i x23 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q2 >> 32) * 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q3 >> 32) * 2)));
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 8)), fracScale);
        __m128 a, b;
        widen(x01, &a, &b);
        lerp2(a, b, _mm_unpacklo_ps(f, f), acc + 2 * i);
        widen(x23, &a, &b);
        lerp2(a, b, _mm_unpackhi_ps(f, f), acc + 2 * i + 4);
        frac = _mm_add_epi32(frac, frac4);
        pos += 4 * step;
    }
    if (i < n) MixLinearS16StereoPortable({s.src, pos, step, s.gl, s.gr}, n - i, acc + 2 * i);
}

// Eight samples a step, rounded as lrint rounds (to nearest in the default mode).
void ToS16(const float* acc, DWORD count, int16_t* dest) {
    const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(32767.0f / 32768.0f);
    const __m128 scale = _mm_set1_ps(32768.0f);
    DWORD i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(acc + i), lo), hi), scale);
        const __m128 b = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(acc + i + 4), lo), hi), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
    }
    ToS16Portable(acc + i, count - i, dest + i);
}

constexpr MixKernels kSse2 = {MixDirect, MixLinear, InTurn<MixDirect>, InTurn<MixLinear>, ToS16};

}  // namespace

const MixKernels* Sse2MixKernels() { return &kSse2; }

}  // namespace dsound

#else

namespace dsound {
const MixKernels* Sse2MixKernels() { return nullptr; }
}  // namespace dsound

#endif
