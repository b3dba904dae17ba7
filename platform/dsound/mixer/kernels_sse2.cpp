// SSE2 versions of the 16-bit stereo loop, the resampler's filter and the 16-bit conversion (the
// other types' loops are in spans_sse2.cpp).
#include "platform/dsound/mixer/kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#include <xmmintrin.h>

namespace dsound_internal {

namespace {

constexpr size_t AHEAD_SAMPLES = PrefetchAheadSamples(MIX_ONE);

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
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + AHEAD_SAMPLES), _MM_HINT_T0);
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

// The resampler's filter, four taps a step for both channels, summed across at the end.
void Resample(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos, uint64_t step,
              DWORD n, float gl, float gr, float* acc) {
    const DWORD taps = filter.taps;
    const __m128 g = _mm_setr_ps(gl, gr, 0.0f, 0.0f);
    for (DWORD i = 0; i < n; ++i) {
        const float* c = filter.Block(static_cast<uint32_t>(pos));
        const __m128 f = _mm_set1_ps(filter.Between(static_cast<uint32_t>(pos)));
        const float* x = l + (pos >> 32);
        const float* y = r + (pos >> 32);
        __m128 sl = _mm_setzero_ps(), sr = _mm_setzero_ps();
        for (DWORD k = 0; k < taps; k += 4) {
            __m128 w = _mm_load_ps(c + k);
            if (k - filter.innerFirst < filter.innerTaps)
                w = _mm_add_ps(w, _mm_mul_ps(f, _mm_load_ps(c + taps + (k - filter.innerFirst))));
            sl = _mm_add_ps(sl, _mm_mul_ps(w, _mm_loadu_ps(x + k)));
            sr = _mm_add_ps(sr, _mm_mul_ps(w, _mm_loadu_ps(y + k)));
        }
        // [l0 + l2, r0 + r2, l1 + l3, r1 + r3], then its two halves added.
        const __m128 a = _mm_add_ps(_mm_unpacklo_ps(sl, sr), _mm_unpackhi_ps(sl, sr));
        const __m128 v = _mm_mul_ps(_mm_add_ps(a, _mm_movehl_ps(a, a)), g);
        __m128 sum = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(acc + 2 * i));
        _mm_storel_pi(reinterpret_cast<__m64*>(acc + 2 * i), _mm_add_ps(sum, v));
        pos += step;
    }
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

}  // namespace

// Two frames a vector: the gains at frames i and i + 1 computed as the portable loop computes each
// (a product and a sum, never fused), so that every sum is the same.
DWORD Sse2AddStereo(const float* in, DWORD n, const SpanGains& g, float* acc) {
    const __m128 start = _mm_setr_ps(g.l, g.r, g.l, g.r);
    DWORD i = 0;
    if (g.dl == 0.0f && g.dr == 0.0f) {
        for (; i + 2 <= n; i += 2)
            _mm_storeu_ps(acc + 2 * i,
                          _mm_add_ps(_mm_loadu_ps(acc + 2 * i), _mm_mul_ps(_mm_loadu_ps(in + 2 * i), start)));
        return i;
    }
    const __m128 change = _mm_setr_ps(g.dl, g.dr, g.dl, g.dr);
    __m128i frame = _mm_setr_epi32(0, 0, 1, 1);
    const __m128i two = _mm_set1_epi32(2);
    for (; i + 2 <= n; i += 2) {
        const __m128 gain = _mm_add_ps(start, _mm_mul_ps(change, _mm_cvtepi32_ps(frame)));
        _mm_storeu_ps(acc + 2 * i,
                      _mm_add_ps(_mm_loadu_ps(acc + 2 * i), _mm_mul_ps(_mm_loadu_ps(in + 2 * i), gain)));
        frame = _mm_add_epi32(frame, two);
    }
    return i;
}

namespace {

constexpr MixKernels SSE2 = {MixDirect,  InTurn<MixDirect>, Sse2DirectFloat, InTurn<Sse2DirectFloat>,
                             Sse2Span,   Resample,          ToS16,           Sse2Planar,
                             Sse2Downmix};

}  // namespace

const MixKernels* Sse2MixKernels() { return &SSE2; }

}  // namespace dsound_internal

#else

namespace dsound_internal {
const MixKernels* Sse2MixKernels() { return nullptr; }
}  // namespace dsound_internal

#endif
