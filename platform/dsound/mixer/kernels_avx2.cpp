// AVX2 versions of the 16-bit stereo loops, with pair loops that load and store the accumulator
// once for two voices. Compiled for AVX2 and FMA function by function so that the rest of the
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

BEXARO_AVX2 inline __m128i PairAt(const int16_t* p, uint64_t q) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q >> 32) * 2));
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

// Each output frame reads the frame pair (floor(p), floor(p) + 1) as [l0 r0 l1 r1], reorders it to
// [l0 l1 r0 r1] and multiplies-adds it with the weights [1 - f, f, 1 - f, f] in 14-bit fixed
// point: four output frames a step.
BEXARO_AVX2 void MixLinearGather(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, float gl, float gr,
                                 float* acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(src);
    const float scale = 1.0f / (32768.0f * 16384.0f);
    const __m256 g = _mm256_setr_ps(gl * scale, gr * scale, gl * scale, gr * scale, gl * scale, gr * scale,
                                    gl * scale, gr * scale);
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const uint32_t s32 = static_cast<uint32_t>(step);
    const uint32_t f0 = static_cast<uint32_t>(pos);
    __m128i frac = _mm_setr_epi32(static_cast<int>(f0), static_cast<int>(f0 + s32),
                                  static_cast<int>(f0 + 2 * s32), static_cast<int>(f0 + 3 * s32));
    const __m128i frac4 = _mm_set1_epi32(static_cast<int>(4 * s32));
    const __m128i one = _mm_set1_epi32(16384);
    const size_t ahead = PrefetchAheadSamples(step);
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        if ((i & 7) == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + (pos >> 32) * 2 + ahead), _MM_HINT_T0);
        const __m128i x01 = _mm_unpacklo_epi64(PairAt(p, pos), PairAt(p, pos + step));
        const __m128i x23 = _mm_unpacklo_epi64(PairAt(p, pos + 2 * step), PairAt(p, pos + 3 * step));
        const __m256i x = _mm256_shuffle_epi8(_mm256_setr_m128i(x01, x23), order);
        const __m128i f = _mm_srli_epi32(frac, 18);
        const __m128i w = _mm_or_si128(_mm_sub_epi32(one, f), _mm_slli_epi32(f, 16));  // [1 - f, f] as int16
        const __m256i weights = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(w), spread);
        const __m256 v = _mm256_cvtepi32_ps(_mm256_madd_epi16(x, weights));
        _mm256_storeu_ps(acc + 2 * i, _mm256_fmadd_ps(v, g, _mm256_loadu_ps(acc + 2 * i)));
        frac = _mm_add_epi32(frac, frac4);
        pos += 4 * step;
    }
    for (; i < n; ++i) {
        const int16_t* a = p + (pos >> 32) * 2;
        const int f = static_cast<int>(static_cast<uint32_t>(pos) >> 18);
        acc[2 * i] += static_cast<float>(a[0] * (16384 - f) + a[2] * f) * gl * scale;
        acc[2 * i + 1] += static_cast<float>(a[1] * (16384 - f) + a[3] * f) * gr * scale;
        pos += step;
    }
}

// Below two source frames per output frame, four output frames read at most six source frames:
// one load of eight frames serves them, and a permutation picks each output's pair out of it.
// Lanes 2j and 2j + 1 carry output j's phase fraction, stepped in 32 bits and biased by 2^31: the
// whole-frame offset is j*step's whole part plus the carry out of adding its fraction (found by a
// signed compare of the biased values), and an arithmetic shift of the biased phase gives f - 8192
// for the 14-bit fraction f, so the weights [1 - f, f] are [8192 - g, 8192 + g] = g*65535 + 0x20002000.
struct LinearWindows {
    StereoSpan span;
    uint64_t pos;
    DWORD groups;  // four-output windows that stay inside the span's frames
    __m256 g;
    __m256i kLo, kHi, biased, advance;
    size_t ahead;

    BEXARO_AVX2 __attribute__((always_inline)) LinearWindows(const StereoSpan& s, DWORD n)
        : span(s), pos(s.pos) {
        // Four outputs from `pos` on read frames up to (pos >> 32) + 7: that must not pass the last
        // frame the span needs, which the caller keeps inside the buffer.
        const uint64_t step = s.step;
        const uint64_t lastNeeded = ((pos + (n - 1) * step) >> 32) + 1;
        const uint64_t limit = (lastNeeded - 6) << 32;  // a window may start below it
        groups = 0;
        if (lastNeeded >= 7 && pos < limit)
            groups = static_cast<DWORD>(std::min<uint64_t>((limit - pos + 4 * step - 1) / (4 * step), n / 4));
        const float scale = 1.0f / (32768.0f * 16384.0f);
        const float l = s.gl * scale, r = s.gr * scale;
        g = _mm256_setr_ps(l, r, l, r, l, r, l, r);
        alignas(32) int32_t lo[8], hi[8], phase[8];
        for (int j = 0; j < 4; ++j) {
            const uint64_t k = j * step;
            lo[2 * j] = lo[2 * j + 1] = static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000u);
            hi[2 * j] = static_cast<int32_t>(k >> 32);
            hi[2 * j + 1] = static_cast<int32_t>(k >> 32) + 1;
            phase[2 * j] = phase[2 * j + 1] =
                static_cast<int32_t>(static_cast<uint32_t>(pos + k) ^ 0x80000000u);
        }
        kLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
        kHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
        biased = _mm256_load_si256(reinterpret_cast<const __m256i*>(phase));
        advance = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(4 * step)));
        ahead = PrefetchAheadSamples(step);
    }

    BEXARO_AVX2 __attribute__((always_inline)) const int16_t* Samples() const {
        return reinterpret_cast<const int16_t*>(span.src);
    }
    BEXARO_AVX2 __attribute__((always_inline)) void Prefetch() const {
        _mm_prefetch(reinterpret_cast<const char*>(Samples() + (pos >> 32) * 2 + ahead), _MM_HINT_T0);
    }
    // The next four outputs added to `sum`.
    BEXARO_AVX2 __attribute__((always_inline)) __m256 Four(__m256 sum) {
        const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15,  //
                                               0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
        const __m256i window =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Samples() + (pos >> 32) * 2));
        const __m256i pick = _mm256_sub_epi32(kHi, _mm256_cmpgt_epi32(kLo, biased));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(window, pick), order);
        const __m256i f = _mm256_srai_epi32(biased, 18);
        const __m256i weights =
            _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(f, 16), f), _mm256_set1_epi32(0x20002000));
        biased = _mm256_add_epi32(biased, advance);
        pos += 4 * span.step;
        return _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights)), g, sum);
    }
    // Mixes outputs `i` to `n`: the windows left, then the rest one frame pair at a time.
    BEXARO_AVX2 __attribute__((always_inline)) void Finish(DWORD i, DWORD n, float* acc) {
        for (const DWORD end = (groups & ~1u) * 4; i < end; i += 8) {
            Prefetch();
            _mm256_storeu_ps(acc + 2 * i, Four(_mm256_loadu_ps(acc + 2 * i)));
            _mm256_storeu_ps(acc + 2 * i + 8, Four(_mm256_loadu_ps(acc + 2 * i + 8)));
        }
        if (i < groups * 4) {
            _mm256_storeu_ps(acc + 2 * i, Four(_mm256_loadu_ps(acc + 2 * i)));
            i += 4;
        }
        if (i < n) MixLinearGather(span.src, pos, span.step, n - i, span.gl, span.gr, acc + 2 * i);
    }
};

bool Windowed(const StereoSpan& s, DWORD n) { return s.step < (uint64_t{2} << 32) && n >= 8; }

BEXARO_AVX2 void MixLinear(const StereoSpan& s, DWORD n, float* acc) {
    if (!Windowed(s, n)) {
        MixLinearGather(s.src, s.pos, s.step, n, s.gl, s.gr, acc);
        return;
    }
    LinearWindows w(s, n);
    w.Finish(0, n, acc);
}

BEXARO_AVX2 void MixLinearPair(const StereoSpan& a, const StereoSpan& b, DWORD n, float* acc) {
    if (!Windowed(a, n) || !Windowed(b, n)) {
        MixLinear(a, n, acc);
        MixLinear(b, n, acc);
        return;
    }
    LinearWindows x(a, n), y(b, n);
    const DWORD both = std::min(x.groups, y.groups) * 4;
    DWORD i = 0;
    for (; i + 8 <= both; i += 8) {
        x.Prefetch();
        y.Prefetch();
        _mm256_storeu_ps(acc + 2 * i, y.Four(x.Four(_mm256_loadu_ps(acc + 2 * i))));
        _mm256_storeu_ps(acc + 2 * i + 8, y.Four(x.Four(_mm256_loadu_ps(acc + 2 * i + 8))));
    }
    x.Finish(i, n, acc);
    y.Finish(i, n, acc);
}

}  // namespace

const MixKernels* Avx2MixKernels() {
    // The 16-bit conversion is the SSE2 set's.
    static const MixKernels kAvx2 = {MixDirect, MixLinear, MixDirectPair, MixLinearPair,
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
