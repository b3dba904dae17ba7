// AVX2 loops for mono and stereo frames of every sample type: mixed straight into the accumulator
// (at a constant gain or along a ramp) and read as planar float for the resampler. Eight samples a
// step, widened to float, the type's scale folded into the gains (a power of two, so the products
// are the portable loop's); prefetching a period ahead, where the hardware prefetcher stops at the
// end of each 4 KiB page.
#include "platform/dsound/mixer/kernels.h"
#include "platform/dsound/mixer/samples.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cmath>
#include <cstring>

#define BEXARO_AVX2 __attribute__((target("avx2,fma")))

namespace dsound_internal {

namespace {

template <SampleType T>
struct Avx2Samples;

// Each: OVERREAD, the bytes Load reads past its eight samples; Load, eight samples from `p` as
// float, not yet scaled to full scale 1.
template <>
struct Avx2Samples<SampleType::U8> {
    static constexpr size_t OVERREAD = 0;
    BEXARO_AVX2 static __m256 Load(const uint8_t* p) {
        const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_cvtepi32_ps(_mm256_sub_epi32(x, _mm256_set1_epi32(128)));
    }
};
template <>
struct Avx2Samples<SampleType::S16> {
    static constexpr size_t OVERREAD = 0;
    BEXARO_AVX2 static __m256 Load(const uint8_t* p) {
        return _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
};
template <>
struct Avx2Samples<SampleType::S24> {
    // Samples 0-3 from the 16 bytes at p, 4-7 from those at p + 12: four bytes past the 24.
    static constexpr size_t OVERREAD = 4;
    BEXARO_AVX2 static __m256 Load(const uint8_t* p) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        // Each sample into the top three bytes of its lane, then shifted down with its sign.
        const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                               -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
        return _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_shuffle_epi8(x, order), 8));
    }
};
template <>
struct Avx2Samples<SampleType::S32> {
    static constexpr size_t OVERREAD = 0;
    BEXARO_AVX2 static __m256 Load(const uint8_t* p) {
        return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
};
template <>
struct Avx2Samples<SampleType::F32> {
    static constexpr size_t OVERREAD = 0;
    BEXARO_AVX2 static __m256 Load(const uint8_t* p) {
        return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
    }
};

// Steps of eight samples between two prefetches: about one cache line of source.
template <SampleType T>
constexpr size_t StepsPerLine() {
    constexpr size_t steps = 64 / (8 * Sample<T>::BYTES);
    return steps >= 4 ? 4 : (steps >= 2 ? 2 : 1);
}

// Mono samples [m0 .. m7] as the interleaved pairs of frames 0-3 and 4-7.
BEXARO_AVX2 inline void Spread(__m256 x, __m256* first, __m256* second) {
    const __m256 lo = _mm256_unpacklo_ps(x, x);  // m0 m0 m1 m1 | m4 m4 m5 m5
    const __m256 hi = _mm256_unpackhi_ps(x, x);  // m2 m2 m3 m3 | m6 m6 m7 m7
    *first = _mm256_permute2f128_ps(lo, hi, 0x20);
    *second = _mm256_permute2f128_ps(lo, hi, 0x31);
}

template <SampleType T, int C, bool RAMP>
BEXARO_AVX2 void SpanTyped(const uint8_t* src, DWORD first, size_t n, const SpanGains& g, float* acc) {
    using S = Avx2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr float SCALE = Sample<T>::SCALE;
    constexpr size_t FRAMES = 8 / C;  // a step
    constexpr size_t AHEAD = MIX_PERIOD_FRAMES * C * BYTES;
    const uint8_t* p = src + static_cast<size_t>(first) * C * BYTES;
    const float l = g.l * SCALE, r = g.r * SCALE, dl = g.dl * SCALE, dr = g.dr * SCALE;
    const __m256 gains = _mm256_setr_ps(l, r, l, r, l, r, l, r);
    const __m256 steps = _mm256_setr_ps(dl, dr, dl, dr, dl, dr, dl, dr);
    __m256 frame = _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3);  // of each lane's gain, for a ramp
    const __m256 four = _mm256_set1_ps(4.0f);
    auto mix = [&](__m256 x, float* at) BEXARO_AVX2 {
        const __m256 gv = RAMP ? _mm256_fmadd_ps(steps, frame, gains) : gains;
        _mm256_storeu_ps(at, _mm256_fmadd_ps(x, gv, _mm256_loadu_ps(at)));
        if (RAMP) frame = _mm256_add_ps(frame, four);
    };
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;  // samples past a step it reads
    size_t i = 0;
    const size_t samples = n * C;
    for (size_t step = 0; i * C + 8 + SLACK <= samples; i += FRAMES, ++step) {
        const uint8_t* q = p + i * C * BYTES;
        if (step % StepsPerLine<T>() == 0)
            _mm_prefetch(reinterpret_cast<const char*>(q + AHEAD), _MM_HINT_T0);
        const __m256 x = S::Load(q);
        if constexpr (C == 2) {
            mix(x, acc + 2 * i);
        } else {
            __m256 a, b;
            Spread(x, &a, &b);
            mix(a, acc + 2 * i);
            mix(b, acc + 2 * i + 8);
        }
    }
    for (; i < n; ++i) {
        const float x = Sample<T>::Load(p + i * C * BYTES);
        const float y = C == 2 ? Sample<T>::Load(p + (i * C + 1) * BYTES) : x;
        const float fi = static_cast<float>(i);
        acc[2 * i] = std::fma(x, RAMP ? std::fma(g.dl, fi, g.l) : g.l, acc[2 * i]);
        acc[2 * i + 1] = std::fma(y, RAMP ? std::fma(g.dr, fi, g.r) : g.r, acc[2 * i + 1]);
    }
}

template <SampleType T, int C>
BEXARO_AVX2 void SpanChannels(const uint8_t* src, DWORD first, DWORD n, const SpanGains& g, float* acc) {
    if (g.dl != 0.0f || g.dr != 0.0f)
        SpanTyped<T, C, true>(src, first, n, g, acc);
    else
        SpanTyped<T, C, false>(src, first, n, g, acc);
}

template <SampleType T>
BEXARO_AVX2 void SpanOf(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
                        float* acc) {
    if (fmt.channels == 2)
        SpanChannels<T, 2>(src, first, n, g, acc);
    else
        SpanChannels<T, 1>(src, first, n, g, acc);
}

template <SampleType T, int C>
BEXARO_AVX2 void PlanarTyped(const uint8_t* src, DWORD first, size_t count, float* l, float* r) {
    using S = Avx2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr float SCALE = Sample<T>::SCALE;
    constexpr size_t FRAMES = 8 / C;
    constexpr size_t AHEAD = MIX_PERIOD_FRAMES * C * BYTES;
    const uint8_t* p = src + static_cast<size_t>(first) * C * BYTES;
    const __m256 scale = _mm256_set1_ps(SCALE);
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;
    size_t i = 0;
    const size_t samples = count * C;
    // Stereo reads two steps at a time (eight frames), then deinterleaves them.
    constexpr size_t FRAMES_AT_ONCE = C == 2 ? 8 : FRAMES;
    for (size_t step = 0; i * C + FRAMES_AT_ONCE * C + SLACK <= samples; i += FRAMES_AT_ONCE, ++step) {
        const uint8_t* q = p + i * C * BYTES;
        if (step % StepsPerLine<T>() == 0)
            _mm_prefetch(reinterpret_cast<const char*>(q + AHEAD), _MM_HINT_T0);
        if constexpr (C == 1) {
            const __m256 x = _mm256_mul_ps(S::Load(q), scale);
            _mm256_storeu_ps(l + i, x);
            _mm256_storeu_ps(r + i, x);
        } else {
            const __m256 a = S::Load(q);              // l0 r0 l1 r1 | l2 r2 l3 r3
            const __m256 b = S::Load(q + 8 * BYTES);  // l4 r4 l5 r5 | l6 r6 l7 r7
            const __m256 left =
                _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));  // l0 l1 l4 l5 | l2 l3 l6 l7
            const __m256 right = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            constexpr int ORDER = _MM_SHUFFLE(3, 1, 2, 0);
            _mm256_storeu_ps(
                l + i,
                _mm256_mul_ps(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(left), ORDER)), scale));
            _mm256_storeu_ps(
                r + i, _mm256_mul_ps(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(right), ORDER)),
                                     scale));
        }
    }
    for (; i < count; ++i) {
        l[i] = Sample<T>::Load(p + i * C * BYTES);
        r[i] = C == 2 ? Sample<T>::Load(p + (i * C + 1) * BYTES) : l[i];
    }
}

// 16-bit stereo, eight frames a step: the left and right samples apart by shifts, widened and scaled.
BEXARO_AVX2 void PlanarS16Stereo(const int16_t* src, DWORD count, float* l, float* r) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    DWORD i = 0;
    for (; i + 8 <= count; i += 8) {
        if ((i & 15) == 0)
            _mm_prefetch(reinterpret_cast<const char*>(src + 2 * i + PrefetchAheadSamples(MIX_ONE)),
                         _MM_HINT_T0);
        const __m256i x =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));  // l0 r0 .. l7 r7
        const __m256i left = _mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16);
        const __m256i right = _mm256_srai_epi32(x, 16);
        _mm256_storeu_ps(l + i, _mm256_mul_ps(_mm256_cvtepi32_ps(left), scale));
        _mm256_storeu_ps(r + i, _mm256_mul_ps(_mm256_cvtepi32_ps(right), scale));
    }
    PlanarS16StereoPortable(src + 2 * i, count - i, l + i, r + i);
}

template <SampleType T>
BEXARO_AVX2 void PlanarOf(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l,
                          float* r) {
    if (T == SampleType::S16 && fmt.channels == 2)
        PlanarS16Stereo(reinterpret_cast<const int16_t*>(src) + 2 * static_cast<size_t>(first), count, l, r);
    else if (fmt.channels == 2)
        PlanarTyped<T, 2>(src, first, count, l, r);
    else
        PlanarTyped<T, 1>(src, first, count, l, r);
}

// 3 to 8 channels, a frame a step: its samples (and those of the next frame, which the zero
// coefficients past the format's channels leave out) times each side's coefficients, summed across.
template <SampleType T>
BEXARO_AVX2 void DownmixTyped(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first,
                              size_t count, float* l, float* r) {
    using S = Avx2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;
    const size_t channels = fmt.channels, block = fmt.blockAlign;
    const uint8_t* p = src + static_cast<size_t>(first) * block;
    const __m256 scale = _mm256_set1_ps(Sample<T>::SCALE);
    const __m256 ml = _mm256_mul_ps(_mm256_loadu_ps(mix.l), scale);
    const __m256 mr = _mm256_mul_ps(_mm256_loadu_ps(mix.r), scale);
    size_t i = 0;
    for (; (count - i) * channels >= 8 + SLACK; ++i) {
        if (i % 8 == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + (i + MIX_PERIOD_FRAMES) * block), _MM_HINT_T0);
        const __m256 x = S::Load(p + i * block);
        const __m256 h = _mm256_hadd_ps(_mm256_mul_ps(x, ml), _mm256_mul_ps(x, mr));
        const __m128 q = _mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
        const __m128 sums = _mm_hadd_ps(q, q);  // l r l r
        _mm_store_ss(l + i, sums);
        _mm_store_ss(r + i, _mm_movehdup_ps(sums));
    }
    DownmixPortable(fmt, mix, p, static_cast<DWORD>(i), static_cast<DWORD>(count - i), l + i, r + i);
}

}  // namespace

BEXARO_AVX2 void Avx2Downmix(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first,
                             DWORD count, float* l, float* r) {
    WithSampleType(fmt.type, [&](auto type) BEXARO_AVX2 {
        DownmixTyped<decltype(type)::value>(fmt, mix, src, first, count, l, r);
    });
}

// Float stereo at a constant gain, four frames a step as `span` mixes them, the accumulator loaded
// and stored once for both voices of a pair.
BEXARO_AVX2 void Avx2DirectFloat(const StereoSpan& s, DWORD n, float* acc) {
    Avx2Span(SampleFormat{SampleType::F32, 2, 0, 8, 32, 0}, s.src, static_cast<DWORD>(s.pos >> 32), n,
             SpanGains{s.gl, s.gr, 0.0f, 0.0f}, acc);
}

BEXARO_AVX2 void Avx2DirectFloatPair(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc) {
    const float* p = reinterpret_cast<const float*>(a.src) + static_cast<size_t>(a.pos >> 32) * 2;
    const float* q = reinterpret_cast<const float*>(b.src) + static_cast<size_t>(b.pos >> 32) * 2;
    const __m256 ga = _mm256_setr_ps(a.gl, a.gr, a.gl, a.gr, a.gl, a.gr, a.gl, a.gr);
    const __m256 gb = _mm256_setr_ps(b.gl, b.gr, b.gl, b.gr, b.gl, b.gr, b.gl, b.gr);
    constexpr size_t AHEAD = MIX_PERIOD_FRAMES * 2;  // floats
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {  // a cache line of each a step
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + AHEAD), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(q + 2 * i + AHEAD), _MM_HINT_T0);
        for (size_t j = 2 * i; j < 2 * i + 16; j += 8) {
            const __m256 x = _mm256_fmadd_ps(_mm256_loadu_ps(p + j), ga, _mm256_loadu_ps(acc + j));
            _mm256_storeu_ps(acc + j, _mm256_fmadd_ps(_mm256_loadu_ps(q + j), gb, x));
        }
    }
    for (; i < n; ++i) {
        acc[2 * i] = std::fma(q[2 * i], b.gl, std::fma(p[2 * i], a.gl, acc[2 * i]));
        acc[2 * i + 1] = std::fma(q[2 * i + 1], b.gr, std::fma(p[2 * i + 1], a.gr, acc[2 * i + 1]));
    }
}

BEXARO_AVX2 void Avx2Span(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n,
                          const SpanGains& g, float* acc) {
    WithSampleType(fmt.type,
                   [&](auto type) BEXARO_AVX2 { SpanOf<decltype(type)::value>(fmt, src, first, n, g, acc); });
}

BEXARO_AVX2 void Avx2Planar(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l,
                            float* r) {
    WithSampleType(fmt.type, [&](auto type) BEXARO_AVX2 {
        PlanarOf<decltype(type)::value>(fmt, src, first, count, l, r);
    });
}

}  // namespace dsound_internal

#endif
