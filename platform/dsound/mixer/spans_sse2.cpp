// SSE2 loops for mono and stereo frames of every sample type: mixed straight into the accumulator
// (at a constant gain or along a ramp) and read as planar float for the resampler. Four samples a
// step, widened to float, the type's scale folded into the gains (a power of two, so the products
// are the portable loop's); prefetching a period ahead, where the hardware prefetcher stops at the
// end of each 4 KiB page.
#include "platform/dsound/mixer/kernels.h"
#include "platform/dsound/mixer/samples.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

namespace dsound_internal {

namespace {

inline int32_t Load32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <SampleType T>
struct Sse2Samples;

// Each: OVERREAD, the bytes Load reads past its four samples; Load, four samples from `p` as
// float, not yet scaled to full scale 1.
template <>
struct Sse2Samples<SampleType::U8> {
    static constexpr size_t OVERREAD = 0;
    static __m128 Load(const uint8_t* p) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(Load32(p)), zero), zero);
        return _mm_cvtepi32_ps(_mm_sub_epi32(x, _mm_set1_epi32(128)));
    }
};
template <>
struct Sse2Samples<SampleType::S16> {
    static constexpr size_t OVERREAD = 0;
    static __m128 Load(const uint8_t* p) {
        const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
    }
};
template <>
struct Sse2Samples<SampleType::S24> {
    // Four bytes at each sample: the last reads one past the twelve.
    static constexpr size_t OVERREAD = 1;
    static __m128 Load(const uint8_t* p) {
        const __m128i x = _mm_setr_epi32(Load32(p), Load32(p + 3), Load32(p + 6), Load32(p + 9));
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 8), 8));
    }
};
template <>
struct Sse2Samples<SampleType::S32> {
    static constexpr size_t OVERREAD = 0;
    static __m128 Load(const uint8_t* p) {
        return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
};
template <>
struct Sse2Samples<SampleType::F32> {
    static constexpr size_t OVERREAD = 0;
    static __m128 Load(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }
};

// Steps of four samples between two prefetches: about one cache line of source.
template <SampleType T>
constexpr size_t StepsPerLine() {
    constexpr size_t steps = 64 / (4 * Sample<T>::BYTES);
    return steps >= 8 ? 8 : (steps >= 4 ? 4 : 2);
}

template <SampleType T, int C, bool RAMP>
void SpanTyped(const uint8_t* src, DWORD first, size_t n, const SpanGains& g, float* __restrict acc) {
    using S = Sse2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr float SCALE = Sample<T>::SCALE;
    constexpr size_t FRAMES = 4 / C;  // a step
    constexpr size_t AHEAD = MIX_PERIOD_FRAMES * C * BYTES;
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;  // samples past a step it reads
    const uint8_t* p = src + static_cast<size_t>(first) * C * BYTES;
    const float l = g.l * SCALE, r = g.r * SCALE, dl = g.dl * SCALE, dr = g.dr * SCALE;
    const __m128 gains = _mm_setr_ps(l, r, l, r);
    const __m128 steps = _mm_setr_ps(dl, dr, dl, dr);
    __m128 frame = _mm_setr_ps(0, 0, 1, 1);  // of each lane's gain, for a ramp
    const __m128 two = _mm_set1_ps(2.0f);
    auto mix = [&](__m128 x, float* at) {
        const __m128 gv = RAMP ? _mm_add_ps(gains, _mm_mul_ps(steps, frame)) : gains;
        _mm_storeu_ps(at, _mm_add_ps(_mm_loadu_ps(at), _mm_mul_ps(x, gv)));
        if (RAMP) frame = _mm_add_ps(frame, two);
    };
    size_t i = 0;
    const size_t samples = n * C;
    for (size_t step = 0; i * C + 4 + SLACK <= samples; i += FRAMES, ++step) {
        const uint8_t* q = p + i * C * BYTES;
        if (step % StepsPerLine<T>() == 0)
            _mm_prefetch(reinterpret_cast<const char*>(q + AHEAD), _MM_HINT_T0);
        const __m128 x = S::Load(q);
        if constexpr (C == 2) {
            mix(x, acc + 2 * i);
        } else {
            mix(_mm_unpacklo_ps(x, x), acc + 2 * i);
            mix(_mm_unpackhi_ps(x, x), acc + 2 * i + 4);
        }
    }
    for (; i < n; ++i) {
        const float x = Sample<T>::Load(p + i * C * BYTES);
        const float y = C == 2 ? Sample<T>::Load(p + (i * C + 1) * BYTES) : x;
        const float fi = static_cast<float>(i);
        acc[2 * i] += x * (RAMP ? g.l + g.dl * fi : g.l);
        acc[2 * i + 1] += y * (RAMP ? g.r + g.dr * fi : g.r);
    }
}

template <SampleType T, int C>
void SpanChannels(const uint8_t* src, DWORD first, DWORD n, const SpanGains& g, float* acc) {
    if (g.dl != 0.0f || g.dr != 0.0f)
        SpanTyped<T, C, true>(src, first, n, g, acc);
    else
        SpanTyped<T, C, false>(src, first, n, g, acc);
}

template <SampleType T>
void SpanOf(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
            float* acc) {
    if (fmt.channels == 2)
        SpanChannels<T, 2>(src, first, n, g, acc);
    else
        SpanChannels<T, 1>(src, first, n, g, acc);
}

template <SampleType T, int C>
void PlanarTyped(const uint8_t* src, DWORD first, size_t count, float* __restrict l, float* __restrict r) {
    using S = Sse2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr float SCALE = Sample<T>::SCALE;
    constexpr size_t AHEAD = MIX_PERIOD_FRAMES * C * BYTES;
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;
    const uint8_t* p = src + static_cast<size_t>(first) * C * BYTES;
    const __m128 scale = _mm_set1_ps(SCALE);
    size_t i = 0;
    const size_t samples = count * C;
    // Four frames at a time: stereo reads two steps, then takes them apart.
    for (size_t step = 0; i * C + 4 * C + SLACK <= samples; i += 4, step += C) {
        const uint8_t* q = p + i * C * BYTES;
        if (step % StepsPerLine<T>() == 0)
            _mm_prefetch(reinterpret_cast<const char*>(q + AHEAD), _MM_HINT_T0);
        if constexpr (C == 1) {
            const __m128 x = _mm_mul_ps(S::Load(q), scale);
            _mm_storeu_ps(l + i, x);
            _mm_storeu_ps(r + i, x);
        } else {
            const __m128 a = S::Load(q);              // l0 r0 l1 r1
            const __m128 b = S::Load(q + 4 * BYTES);  // l2 r2 l3 r3
            _mm_storeu_ps(l + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), scale));
            _mm_storeu_ps(r + i, _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), scale));
        }
    }
    for (; i < count; ++i) {
        l[i] = Sample<T>::Load(p + i * C * BYTES);
        r[i] = C == 2 ? Sample<T>::Load(p + (i * C + 1) * BYTES) : l[i];
    }
}

template <SampleType T>
void PlanarOf(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l, float* r) {
    if (fmt.channels == 2)
        PlanarTyped<T, 2>(src, first, count, l, r);
    else
        PlanarTyped<T, 1>(src, first, count, l, r);
}

// 3 to 8 channels, a frame a step: its samples (and those of the next frame, which the zero
// coefficients past the format's channels leave out) times each side's coefficients, summed across.
template <SampleType T>
void DownmixTyped(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, size_t count,
                  float* l, float* r) {
    using S = Sse2Samples<T>;
    constexpr size_t BYTES = Sample<T>::BYTES;
    constexpr size_t SLACK = (S::OVERREAD + BYTES - 1) / BYTES;
    const size_t channels = fmt.channels, block = fmt.blockAlign;
    const uint8_t* p = src + static_cast<size_t>(first) * block;
    const __m128 scale = _mm_set1_ps(Sample<T>::SCALE);
    const __m128 l0 = _mm_mul_ps(_mm_loadu_ps(mix.l), scale), l1 = _mm_mul_ps(_mm_loadu_ps(mix.l + 4), scale);
    const __m128 r0 = _mm_mul_ps(_mm_loadu_ps(mix.r), scale), r1 = _mm_mul_ps(_mm_loadu_ps(mix.r + 4), scale);
    size_t i = 0;
    for (; (count - i) * channels >= 8 + SLACK; ++i) {
        if (i % 8 == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + (i + MIX_PERIOD_FRAMES) * block), _MM_HINT_T0);
        const __m128 x0 = S::Load(p + i * block), x1 = S::Load(p + i * block + 4 * BYTES);
        const __m128 sl = _mm_add_ps(_mm_mul_ps(x0, l0), _mm_mul_ps(x1, l1));
        const __m128 sr = _mm_add_ps(_mm_mul_ps(x0, r0), _mm_mul_ps(x1, r1));
        const __m128 a = _mm_add_ps(_mm_unpacklo_ps(sl, sr), _mm_unpackhi_ps(sl, sr));  // l r l r, halves
        const __m128 sums = _mm_add_ps(a, _mm_movehl_ps(a, a));
        _mm_store_ss(l + i, sums);
        _mm_store_ss(r + i, _mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    DownmixPortable(fmt, mix, p, static_cast<DWORD>(i), static_cast<DWORD>(count - i), l + i, r + i);
}

}  // namespace

void Sse2Downmix(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, DWORD count,
                 float* l, float* r) {
    WithSampleType(
        fmt.type, [&](auto type) { DownmixTyped<decltype(type)::value>(fmt, mix, src, first, count, l, r); });
}

void Sse2DirectFloat(const StereoSpan& s, DWORD n, float* acc) {
    Sse2Span(SampleFormat{SampleType::F32, 2, 0, 8, 32, 0}, s.src, static_cast<DWORD>(s.pos >> 32), n,
             SpanGains{s.gl, s.gr, 0.0f, 0.0f}, acc);
}

void Sse2Span(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
              float* acc) {
    WithSampleType(fmt.type, [&](auto type) { SpanOf<decltype(type)::value>(fmt, src, first, n, g, acc); });
}

void Sse2Planar(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l, float* r) {
    WithSampleType(fmt.type,
                   [&](auto type) { PlanarOf<decltype(type)::value>(fmt, src, first, count, l, r); });
}

}  // namespace dsound_internal

#endif
