// The portable mixer loops, one instance per sample type, channel count and kind of span, and the
// portable set of the 16-bit stereo loops.
#include <cmath>
#include <cstring>

#include "platform/dsound/mixer/kernels.h"

namespace dsound {

namespace {

template <SampleType T>
struct Sample;

template <>
struct Sample<SampleType::kU8> {
    static constexpr int kBytes = 1;
    static float Load(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleType::kS16> {
    static constexpr int kBytes = 2;
    static float Load(const uint8_t* p) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
};
template <>
struct Sample<SampleType::kS24> {
    static constexpr int kBytes = 3;
    static float Load(const uint8_t* p) {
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
        std::memcpy(&v, p, 4);
        return v;
    }
};

constexpr float kFracScale = 1.0f / 4294967296.0f;

template <SampleType T, int C>
void MixDirect(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* __restrict acc) {
    using S = Sample<T>;
    const uint8_t* p = src + static_cast<size_t>(first) * C * S::kBytes;
    for (DWORD i = 0; i < n; ++i) {
        const float l = S::Load(p + (C * i) * S::kBytes);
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
        const float gl = g.l + g.dl * static_cast<float>(i);
        const float gr = g.r + g.dr * static_cast<float>(i);
        const float l = S::Load(p + (C * i) * S::kBytes);
        const float r = C == 2 ? S::Load(p + (C * i + 1) * S::kBytes) : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
    }
}

template <SampleType T, int C, bool kRamp>
void MixLinear(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, SpanGains g, float* __restrict acc) {
    using S = Sample<T>;
    constexpr size_t kFrame = C * S::kBytes;
    for (DWORD i = 0; i < n; ++i) {
        const uint8_t* p = src + static_cast<size_t>(pos >> 32) * kFrame;
        const float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFracScale;
        const float l0 = S::Load(p);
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

template <SampleType T, int C>
void MixTyped(const uint8_t* src, uint64_t pos, uint64_t step, DWORD n, const SpanGains& g, float* acc) {
    const bool ramp = g.dl != 0.0f || g.dr != 0.0f;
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
    if (fmt.channels == 2)
        MixTyped<T, 2>(src, pos, step, n, g, acc);
    else
        MixTyped<T, 1>(src, pos, step, n, g, acc);
}

template <SampleType T>
void ReadTyped(const SampleFormat& fmt, const uint8_t* src, DWORD index, float* l, float* r) {
    using S = Sample<T>;
    const uint8_t* p = src + static_cast<size_t>(index) * fmt.blockAlign;
    *l = S::Load(p);
    *r = fmt.channels == 2 ? S::Load(p + S::kBytes) : *l;
}

inline float Clip(float x, float hi) { return x < -1.0f ? -1.0f : (x > hi ? hi : x); }

void MixDirectS16Stereo(const StereoSpan& s, DWORD n, float* acc) {
    MixDirect<SampleType::kS16, 2>(s.src, static_cast<DWORD>(s.pos >> 32), n, s.gl, s.gr, acc);
}

constexpr MixKernels kPortable = {
    MixDirectS16Stereo,
    MixLinearS16StereoPortable,
    InTurn<MixDirectS16Stereo>,
    InTurn<MixLinearS16StereoPortable>,
    ToS16Portable,
};

}  // namespace

const MixKernels& PortableMixKernels() { return kPortable; }

void MixLinearS16StereoPortable(const StereoSpan& s, DWORD n, float* acc) {
    MixLinear<SampleType::kS16, 2, false>(s.src, s.pos, s.step, n, SpanGains{s.gl, s.gr, 0.0f, 0.0f}, acc);
}

void ToS16Portable(const float* acc, DWORD count, int16_t* dest) {
    for (DWORD i = 0; i < count; ++i)
        dest[i] = static_cast<int16_t>(std::lrint(Clip(acc[i], 32767.0f / 32768.0f) * 32768.0f));
}

void MixSpan(const SampleFormat& fmt, const uint8_t* src, uint64_t pos, uint64_t step, DWORD n,
             const SpanGains& g, float* acc) {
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

void ConvertOutput(const MixKernels& kernels, const float* acc, DWORD n, const SampleFormat& out,
                   void* dest) {
    const DWORD count = out.channels == 2 ? n * 2 : n;
    auto sample = [&](DWORD i) { return out.channels == 2 ? acc[i] : 0.5f * (acc[2 * i] + acc[2 * i + 1]); };
    uint8_t* d = static_cast<uint8_t*>(dest);
    switch (out.type) {
        case SampleType::kU8:
            for (DWORD i = 0; i < count; ++i)
                d[i] = static_cast<uint8_t>(std::lrint(Clip(sample(i), 127.0f / 128.0f) * 128.0f) + 128);
            break;
        case SampleType::kS16: {
            int16_t* o = static_cast<int16_t*>(dest);
            if (out.channels == 2) {
                kernels.toS16(acc, count, o);
                break;
            }
            for (DWORD i = 0; i < count; ++i)
                o[i] = static_cast<int16_t>(std::lrint(Clip(sample(i), 32767.0f / 32768.0f) * 32768.0f));
            break;
        }
        case SampleType::kS24:
            for (DWORD i = 0; i < count; ++i) {
                const int32_t v =
                    static_cast<int32_t>(std::lrint(Clip(sample(i), 8388607.0f / 8388608.0f) * 8388608.0f));
                d[3 * i] = static_cast<uint8_t>(v);
                d[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                d[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
            break;
        case SampleType::kS32: {
            int32_t* o = static_cast<int32_t*>(dest);
            for (DWORD i = 0; i < count; ++i) {
                double v = static_cast<double>(sample(i)) * 2147483648.0;
                v = v < -2147483648.0 ? -2147483648.0 : (v > 2147483647.0 ? 2147483647.0 : v);
                o[i] = static_cast<int32_t>(std::llrint(v));
            }
            break;
        }
        case SampleType::kF32: {
            float* o = static_cast<float*>(dest);
            for (DWORD i = 0; i < count; ++i) o[i] = Clip(sample(i), 1.0f);
            break;
        }
    }
}

}  // namespace dsound
