// Mixer inner loops, one instance per sample type, channel count and kind of span.
#include "platform/dsound/mixer/kernels.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/dsound/mixer/kernels_avx2.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace dsound {

namespace {

// The primary template has no body, so a sample type without a specialization below fails to
// compile. Each one gives the size in memory, from which the loops derive their strides, and a
// Load that scales integer samples so that full scale is 1.0.
template <SampleType T>
struct Sample;

template <>
struct Sample<SampleType::kU8> {
    static constexpr int kBytes = 1;
    // Unsigned 8-bit sound rests at 128, not 0: byte 0 becomes -1.0, 128 becomes 0.0 and 255
    // becomes 127/128.
    static float Load(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleType::kS16> {
    static constexpr int kBytes = 2;
    static float Load(const uint8_t* p) {
        int16_t v;
        // Copied rather than read through a cast pointer, since nothing here guarantees the
        // alignment of `p`.
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
};
template <>
struct Sample<SampleType::kS24> {
    static constexpr int kBytes = 3;
    static float Load(const uint8_t* p) {
        // The three bytes fill the top of a 32-bit word, so the shift back by 8 spreads the sign
        // bit: FF FF FF becomes 0xFFFFFF00 and then -1.
        const int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                 static_cast<uint32_t>(p[2]) << 24) >>
            8;
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
};
template <>
struct Sample<SampleType::kS32> {
    static constexpr int kBytes = 4;
    static float Load(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
};
template <>
struct Sample<SampleType::kF32> {
    static constexpr int kBytes = 4;
    static float Load(const uint8_t* p) {
        float v;
        // Taken as it is: a value beyond 1.0 goes into the mix unclipped and is limited only in
        // ConvertOutput.
        std::memcpy(&v, p, 4);
        return v;
    }
};

// Turns the low 32 bits of a 32.32 position into a fraction of a frame: 0x80000000 becomes 0.5.
constexpr float kFracScale = 1.0f / 4294967296.0f;

// Read afresh for every span that could take the wide loops. The relaxed order is enough because
// the flag announces no other data.
std::atomic<bool> g_bWide{true};

#ifdef BEXARO_MIX_AVX2
// A 16-bit stereo span at a constant gain held back to be mixed in one pass with the next one of
// the same kind and length into the same place: the accumulator is then loaded and stored once for
// two voices, with the same result as one after the other. Each thread holds its own; the next
// MixSpan or ConvertOutput on the thread mixes it, so it never outlives the period (and the lock)
// it was handed in.
struct HeldSpan {
    float* acc = nullptr;  // nullptr when none is held
    DWORD n = 0;
    bool direct = false;
    // The samples are not copied, so the source bytes must stay readable and unchanged until the
    // span is mixed.
    LinearSpan span{};  // pos is the first frame's index when direct
};
thread_local HeldSpan t_held;

// Has to run before anything else reads the accumulator or adds to it, so that the additions keep
// the order of the calls. Clearing `acc` at the end makes a second call do nothing.
void MixHeldSpan() {
    HeldSpan& h = t_held;
    if (h.acc == nullptr) return;
    if (h.direct)
        MixDirectS16StereoAvx2(h.span.src, static_cast<DWORD>(h.span.pos), h.n, h.span.gl, h.span.gr, h.acc);
    else
        MixLinearS16StereoAvx2(h.span.src, h.span.pos, h.span.step, h.n, h.span.gl, h.span.gr, h.acc);
    h.acc = nullptr;
}

// Holds the span, or mixes it together with the one held.
void MixPaired(const LinearSpan& span, bool direct, DWORD n, float* acc) {
    HeldSpan& h = t_held;
    // Only spans over the very same output frames can share a pass. Of three alike in a row, the
    // first is held, the second is mixed with it, and the third is held in turn until the next
    // MixSpan or ConvertOutput.
    if (h.acc == acc && h.n == n && h.direct == direct) {
        h.acc = nullptr;
        if (direct) {
            MixDirectPairS16StereoAvx2({h.span.src, static_cast<DWORD>(h.span.pos), h.span.gl, h.span.gr},
                                       {span.src, static_cast<DWORD>(span.pos), span.gl, span.gr}, n, acc);
        } else {
            MixLinearPairS16StereoAvx2(h.span, span, n, acc);
        }
        return;
    }
    // The older span is mixed before the new one takes its place, so at most one is ever waiting.
    MixHeldSpan();
    h = HeldSpan{acc, n, direct, span};
}
#endif

template <SampleType T, int C>
void MixDirect(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* __restrict acc) {
    using S = Sample<T>;
    // The offset counts whole frames: frame 10 of 16-bit stereo starts at byte 40.
    const uint8_t* p = src + static_cast<size_t>(first) * C * S::kBytes;
    for (DWORD i = 0; i < n; ++i) {
        const float l = S::Load(p + (C * i) * S::kBytes);
        // A mono source feeds both sides, each with its own gain.
        const float r = C == 2 ? S::Load(p + (C * i + 1) * S::kBytes) : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
    }
}

template <SampleType T, int C>
void MixDirectRamp(const uint8_t* src, DWORD first, DWORD n, SpanGains g, float* __restrict acc) {
    using S = Sample<T>;
    const uint8_t* p = src + static_cast<size_t>(first) * C * S::kBytes;
    for (DWORD i = 0; i < n; ++i) {
        // Computed from the index instead of summed up, so rounding errors do not build up along
        // the span. Frame 0 gets the starting gain itself; with l = 0.5 and dl = -0.001, frame 100
        // gets 0.4.
        const float gl = g.l + g.dl * static_cast<float>(i);
        const float gr = g.r + g.dr * static_cast<float>(i);
        const float l = S::Load(p + (C * i) * S::kBytes);
        const float r = C == 2 ? S::Load(p + (C * i + 1) * S::kBytes) : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
    }
}

// Interpolates between the frame at the whole part of `pos` and the one after it. At position 2.5,
// with samples 0.2 and 0.4 in frames 2 and 3, the result is 0.3. Positions never wrap here, so a
// span must not run across the end of a looping buffer.
template <SampleType T, int C, bool kRamp>
void MixLinear(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, SpanGains g, float* __restrict acc) {
    using S = Sample<T>;
    constexpr size_t kFrame = C * S::kBytes;
    for (DWORD i = 0; i < n; ++i) {
        const uint8_t* p = src + static_cast<size_t>(pos >> 32) * kFrame;
        const float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
        const float l0 = S::Load(p);
        // The following frame is loaded even when the fraction is 0, so one frame past the last
        // position must be readable too.
        const float l1 = S::Load(p + kFrame);
        float l = l0 + (l1 - l0) * f;
        float r = l;
        if (C == 2) {
            const float r0 = S::Load(p + S::kBytes);
            const float r1 = S::Load(p + kFrame + S::kBytes);
            r = r0 + (r1 - r0) * f;
        }
        const float gl = kRamp ? g.l + g.dl * static_cast<float>(i) : g.l;
        const float gr = kRamp ? g.r + g.dr * static_cast<float>(i) : g.r;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
        pos += step;
    }
}

#if defined(__SSE2__)
// 16-bit stereo at one frame per output frame with a constant gain: four frames a step.
void MixDirectS16Stereo(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* __restrict acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(src) + static_cast<size_t>(first) * 2;
    // The scaling of 16-bit samples to 1.0 is folded into the gains, which saves a multiplication
    // per sample.
    const __m128 g = _mm_setr_ps(gl / 32768.0f, gr / 32768.0f, gl / 32768.0f, gr / 32768.0f);
    DWORD i = 0;
    auto four = [&](DWORD at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * at));
        // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
        // arithmetic shift brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE, then -2.
        const __m128 lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        const __m128 hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
        _mm_storeu_ps(acc + 2 * at, _mm_add_ps(_mm_loadu_ps(acc + 2 * at), _mm_mul_ps(lo, g)));
        _mm_storeu_ps(acc + 2 * at + 4, _mm_add_ps(_mm_loadu_ps(acc + 2 * at + 4), _mm_mul_ps(hi, g)));
    };
    // Sixteen frames are 64 bytes, a cache line, so one prefetch a round covers the source. Near
    // the end of the buffer it may point past it, which is harmless because a prefetch never
    // faults.
    for (; i + 16 <= n; i += 16) {
        // The next period's frames, so that many voices do not wait on memory one after another.
        _mm_prefetch(reinterpret_cast<const char*>(p + 2 * i + 2 * 512), _MM_HINT_T0);
        four(i);
        four(i + 4);
        four(i + 8);
        four(i + 12);
    }
    for (; i + 4 <= n; i += 4) four(i);
    // The last 0 to 3 frames: with n = 23, one round of 16 and one of 4 leave 3 for this loop.
    for (; i < n; ++i) {
        acc[2 * i] += static_cast<float>(p[2 * i]) * (gl / 32768.0f);
        acc[2 * i + 1] += static_cast<float>(p[2 * i + 1]) * (gr / 32768.0f);
    }
}

// 16-bit stereo, linearly interpolated, constant gain: four output frames a step, each from the
// frame pair (floor(p), floor(p) + 1) loaded at once; the fractions stay in a vector of their
// top 24 bits.
void MixLinearS16Stereo(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, float gl, float gr,
                        float* __restrict acc) {
    const int16_t* p = reinterpret_cast<const int16_t*>(src);
    const __m128 g = _mm_setr_ps(gl / 32768.0f, gr / 32768.0f, gl / 32768.0f, gr / 32768.0f);
    const __m128 fracScale = _mm_set1_ps(1.0f / 16777216.0f);
    const uint32_t s32 = static_cast<uint32_t>(step);
    const uint32_t f0 = static_cast<uint32_t>(pos);
    // These lanes hold only the fractions of the four outputs and are meant to wrap; the whole
    // frames are followed in `pos`. From 0.75 with a step of 1.5 they are 0.75, 0.25, 0.75, 0.25.
    __m128i frac = _mm_setr_epi32(static_cast<int>(f0), static_cast<int>(f0 + s32),
                                  static_cast<int>(f0 + 2 * s32), static_cast<int>(f0 + 3 * s32));
    const __m128i frac4 = _mm_set1_epi32(static_cast<int>(4 * s32));
    auto widen = [](__m128i x, __m128* lo, __m128* hi) {
        *lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        *hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
    };
    auto lerp2 = [&](__m128 a, __m128 b, __m128 f, float* out) {
        const __m128 first = _mm_movelh_ps(a, b);   // frame floor(p) of two outputs
        // The operand order matters: movehl puts the upper half of its second argument first, so
        // this gives a's frame and then b's, matching `first`.
        const __m128 second = _mm_movehl_ps(b, a);  // frame floor(p) + 1 of the same two
        const __m128 v = _mm_add_ps(first, _mm_mul_ps(_mm_sub_ps(second, first), f));
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(v, g)));
    };
    // In samples, two to a frame: at a step of 1.5 it is 768 frames, or 1536 samples.
    const size_t ahead = static_cast<size_t>((step * 512) >> 32) * 2;  // a period further on
    DWORD i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint64_t q0 = pos, q1 = pos + step, q2 = pos + 2 * step, q3 = pos + 3 * step;
        if ((i & 7) == 0)
            _mm_prefetch(reinterpret_cast<const char*>(p + (q0 >> 32) * 2 + ahead), _MM_HINT_T0);
        // Each 8-byte load takes two neighbouring stereo frames, so here too the frame after the
        // last position must be readable.
        const __m128i x01 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q0 >> 32) * 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q1 >> 32) * 2)));
        const __m128i x23 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q2 >> 32) * 2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (q3 >> 32) * 2)));
        // The conversion treats lanes as signed, so a fraction of 0.5 or more would turn negative
        // without the shift. The 24 bits left also fit a float exactly.
        const __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 8)), fracScale);
        __m128 a, b;
        widen(x01, &a, &b);
        // Doubles each fraction, f0 f0 f1 f1, so that left and right of one output share it.
        lerp2(a, b, _mm_unpacklo_ps(f, f), acc + 2 * i);
        widen(x23, &a, &b);
        lerp2(a, b, _mm_unpackhi_ps(f, f), acc + 2 * i + 4);
        frac = _mm_add_epi32(frac, frac4);
        pos += 4 * step;
    }
    if (i < n) {
        // `pos` already stands at the first frame not yet mixed, so the scalar loop carries on
        // from there with flat gains.
        SpanGains one{gl, gr, 0.0f, 0.0f};
        MixLinear<SampleType::kS16, 2, false>(src, pos, step, n - i, one, acc + 2 * i);
    }
}
#endif

template <SampleType T, int C>
void MixTyped(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, const SpanGains& g, float* acc) {
    // A slope on either side is enough to need the ramp loops; they handle a flat side as a slope
    // of 0.
    const bool ramp = g.dl != 0.0f || g.dr != 0.0f;
#if defined(__SSE2__)
    if constexpr (T == SampleType::kS16 && C == 2) {
#ifdef BEXARO_MIX_AVX2
        if (!ramp && CpuHasAvx2() && g_bWide.load(std::memory_order_relaxed)) {
            // A step of one frame is not enough: from position 2.5 every output still lies between
            // two frames and has to be interpolated.
            const bool direct = step == MIX_ONE && static_cast<uint32_t>(pos) == 0;
            MixPaired({src, direct ? pos >> 32 : pos, step, g.l, g.r}, direct, n, acc);
            return;
        }
        // Reached by a ramp, or when the wide loops are off or unsupported. These loops add to the
        // accumulator at once, so a span held earlier must go in first.
        MixHeldSpan();
#endif
        if (!ramp) {
            if (step == MIX_ONE && static_cast<uint32_t>(pos) == 0)
                MixDirectS16Stereo(src, static_cast<DWORD>(pos >> 32), n, g.l, g.r, acc);
            else
                MixLinearS16Stereo(src, pos, step, n, g.l, g.r, acc);
            return;
        }
    }
#endif
    if (step == MIX_ONE && static_cast<uint32_t>(pos) == 0) {
        if (ramp)
            MixDirectRamp<T, C>(src, static_cast<DWORD>(pos >> 32), n, g, acc);
        else
            MixDirect<T, C>(src, static_cast<DWORD>(pos >> 32), n, g.l, g.r, acc);
    } else if (ramp) {
        MixLinear<T, C, true>(src, pos, step, n, g, acc);
    } else {
        MixLinear<T, C, false>(src, pos, step, n, g, acc);
    }
}

template <SampleType T>
void MixChannels(const SampleFormat& fmt, const uint8_t* src, uint64_t pos, uint64_t step, DWORD n,
                 const SpanGains& g, float* acc) {
    // Any count other than 2 is read as mono, so sources with more channels have to be mixed down
    // before they get here.
    if (fmt.channels == 2)
        MixTyped<T, 2>(src, pos, step, n, g, acc);
    else
        MixTyped<T, 1>(src, pos, step, n, g, acc);
}

template <SampleType T>
void ReadTyped(const SampleFormat& fmt, const uint8_t* src, DWORD index, float* l, float* r) {
    using S = Sample<T>;
    // The stride comes from the format's blockAlign, whereas the mixing loops compute theirs from
    // channel count and sample size.
    const uint8_t* p = src + static_cast<size_t>(index) * fmt.blockAlign;
    *l = S::Load(p);
    *r = fmt.channels == 2 ? S::Load(p + S::kBytes) : *l;
}

inline float Clip(float x, float hi) { return x < -1.0f ? -1.0f : (x > hi ? hi : x); }

}  // namespace

// Applies from the next span on. It matters only in builds with the AVX2 loops, as nothing else
// reads the flag.
void UseWideMixLoops(bool wide) { g_bWide = wide; }

// On return the span may still be held instead of added, so `acc` is complete only after
// ConvertOutput has run on the same thread.
void MixSpan(const SampleFormat& fmt, const uint8_t* src, uint64_t pos, uint64_t step, DWORD n,
             const SpanGains& g, float* acc) {
#ifdef BEXARO_MIX_AVX2
    // 16-bit stereo is left out because MixTyped itself decides whether to pair the held span or
    // mix it first.
    if (fmt.type != SampleType::kS16 || fmt.channels != 2) MixHeldSpan();
#endif
    switch (fmt.type) {
        case SampleType::kU8:
            MixChannels<SampleType::kU8>(fmt, src, pos, step, n, g, acc);
            break;
        case SampleType::kS16:
            MixChannels<SampleType::kS16>(fmt, src, pos, step, n, g, acc);
            break;
        case SampleType::kS24:
            MixChannels<SampleType::kS24>(fmt, src, pos, step, n, g, acc);
            break;
        case SampleType::kS32:
            MixChannels<SampleType::kS32>(fmt, src, pos, step, n, g, acc);
            break;
        case SampleType::kF32:
            MixChannels<SampleType::kF32>(fmt, src, pos, step, n, g, acc);
            break;
    }
}

// Fetches a single frame without gain, giving a mono sample to both sides. `index` is not checked
// against the size of the buffer.
void ReadFrame(const SampleFormat& fmt, const uint8_t* src, DWORD index, float* l, float* r) {
    switch (fmt.type) {
        case SampleType::kU8:
            ReadTyped<SampleType::kU8>(fmt, src, index, l, r);
            break;
        case SampleType::kS16:
            ReadTyped<SampleType::kS16>(fmt, src, index, l, r);
            break;
        case SampleType::kS24:
            ReadTyped<SampleType::kS24>(fmt, src, index, l, r);
            break;
        case SampleType::kS32:
            ReadTyped<SampleType::kS32>(fmt, src, index, l, r);
            break;
        case SampleType::kF32:
            ReadTyped<SampleType::kF32>(fmt, src, index, l, r);
            break;
    }
}

void ConvertOutput(const float* acc, DWORD n, const SampleFormat& out, void* dest) {
#ifdef BEXARO_MIX_AVX2
    MixHeldSpan();  // the accumulator complete
#endif
    const DWORD count = out.channels == 2 ? n * 2 : n;
    // Mono output is the average of the two sides, so it is no louder than the louder one: 0.5 and
    // 0.3 give 0.4.
    auto sample = [&](DWORD i) { return out.channels == 2 ? acc[i] : 0.5f * (acc[2 * i] + acc[2 * i + 1]); };
    uint8_t* d = static_cast<uint8_t*>(dest);
    switch (out.type) {
        case SampleType::kU8:
            // Clipping comes before the scaling, so the sum stays within a byte: the top limit
            // gives 127 + 128 = 255 and -1.0 gives 0.
            for (DWORD i = 0; i < count; ++i)
                d[i] = static_cast<uint8_t>(std::lrint(Clip(sample(i), 127.0f / 128.0f) * 128.0f) + 128);
            break;
        case SampleType::kS16: {
            int16_t* o = static_cast<int16_t*>(dest);
            DWORD i = 0;
#if defined(__SSE2__)
            if (out.channels == 2) {
                const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(32767.0f / 32768.0f);
                const __m128 scale = _mm_set1_ps(32768.0f);
                for (; i + 8 <= count; i += 8) {
                    // Clipped while still float, as the conversion to 32 bits cannot represent
                    // very large values. It rounds to nearest by default, as lrint does below, so
                    // vector and scalar samples agree.
                    const __m128 a = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(acc + i), lo), hi), scale);
                    const __m128 b =
                        _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(acc + i + 4), lo), hi), scale);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
                }
            }
#endif
            // Finishes what the vector loop left over, or does the whole job for mono output or
            // without SSE2.
            for (; i < count; ++i)
                o[i] = static_cast<int16_t>(std::lrint(Clip(sample(i), 32767.0f / 32768.0f) * 32768.0f));
            break;
        }
        case SampleType::kS24:
            for (DWORD i = 0; i < count; ++i) {
                const int32_t v =
                    static_cast<int32_t>(std::lrint(Clip(sample(i), 8388607.0f / 8388608.0f) * 8388608.0f));
                // Stored low byte first, the order in which Load reads 24-bit samples.
                d[3 * i] = static_cast<uint8_t>(v);
                d[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                d[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
            break;
        case SampleType::kS32: {
            int32_t* o = static_cast<int32_t*>(dest);
            for (DWORD i = 0; i < count; ++i) {
                // Done in double because a float cannot hold 2147483647: it would round up to
                // 2147483648 and no longer fit the integer.
                double v = static_cast<double>(sample(i)) * 2147483648.0;
                v = v < -2147483648.0 ? -2147483648.0 : (v > 2147483647.0 ? 2147483647.0 : v);
                o[i] = static_cast<int32_t>(std::llrint(v));
            }
            break;
        }
        case SampleType::kF32: {
            float* o = static_cast<float*>(dest);
            // Float output is limited to 1.0 as well, though the format could carry larger values.
            for (DWORD i = 0; i < count; ++i) o[i] = Clip(sample(i), 1.0f);
            break;
        }
    }
}

}  // namespace dsound
