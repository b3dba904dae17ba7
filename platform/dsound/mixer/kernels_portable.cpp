// The portable mixer loops, one instance per sample type and channel count: direct spans, planar
// reads for the resampler, the gains, the output conversion, and the portable set. Indexed by
// size_t, so that the compiler may widen them where it can.
#include <cmath>
#include <cstring>

#include "platform/dsound/mixer/kernels.h"
#include "platform/dsound/mixer/samples.h"

namespace dsound_internal {

namespace {

// Each frame is added to what `acc` already holds, so voices mix by being run one after another
// over the same buffer. A mono sample goes to both sides, each with its own gain.
template <SampleType T, int C>
void MixDirect(const uint8_t* src, DWORD first, DWORD n, float gl, float gr, float* __restrict acc) {
    using S = Sample<T>;
    // `first` is widened before the multiplication so that a large byte offset does not wrap at 32
    // bits; frame 10 of 16-bit stereo starts at byte 10 * 2 * 2 = 40.
    const uint8_t* p = src + static_cast<size_t>(first) * C * S::BYTES;
    for (size_t i = 0; i < n; ++i) {
        const float l = S::Load(p + (C * i) * S::BYTES);
        const float r = C == 2 ? S::Load(p + (C * i + 1) * S::BYTES) : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
    }
}

// The gain is worked out from the frame's index instead of being summed up frame by frame, so
// rounding errors do not build up over a long span. Frame 0 gets exactly `g.l`; with `g.l` 0.5 and
// `g.dl` 0.001, frame 100 gets 0.6.
template <SampleType T, int C>
void MixDirectRamp(const uint8_t* src, DWORD first, DWORD n, SpanGains g, float* __restrict acc) {
    using S = Sample<T>;
    const uint8_t* p = src + static_cast<size_t>(first) * C * S::BYTES;
    for (size_t i = 0; i < n; ++i) {
        const float gl = g.l + g.dl * static_cast<float>(i);
        const float gr = g.r + g.dr * static_cast<float>(i);
        const float l = S::Load(p + (C * i) * S::BYTES);
        const float r = C == 2 ? S::Load(p + (C * i + 1) * S::BYTES) : l;
        acc[2 * i] += l * gl;
        acc[2 * i + 1] += r * gr;
    }
}

template <SampleType T, int C>
void MixTyped(const uint8_t* src, DWORD first, DWORD n, const SpanGains& g, float* acc) {
    // A change on one side sends both through the ramp loop, where the side with a zero delta
    // keeps its gain.
    if (g.dl != 0.0f || g.dr != 0.0f)
        MixDirectRamp<T, C>(src, first, n, g, acc);
    else
        MixDirect<T, C>(src, first, n, g.l, g.r, acc);
}

template <SampleType T>
void MixChannels(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
                 float* acc) {
    // Anything but two channels is stepped through one sample a frame, so a source with more
    // channels must be mixed down to stereo before it gets here.
    if (fmt.channels == 2)
        MixTyped<T, 2>(src, first, n, g, acc);
    else
        MixTyped<T, 1>(src, first, n, g, acc);
}

// `mix` is read only for more than two channels. Mono and stereo frames are stepped by sample size
// and not by `blockAlign`, so they must be packed without padding.
template <SampleType T>
void ReadPlanarTyped(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first,
                     DWORD count, float* __restrict l, float* __restrict r) {
    using S = Sample<T>;
    const DWORD channels = fmt.channels;
    const uint8_t* p = src + static_cast<size_t>(first) * fmt.blockAlign;
    if (channels == 1) {
        for (size_t i = 0; i < count; ++i) l[i] = r[i] = S::Load(p + i * S::BYTES);
    } else if (channels == 2) {
        for (size_t i = 0; i < count; ++i) {
            l[i] = S::Load(p + (2 * i) * S::BYTES);
            r[i] = S::Load(p + (2 * i + 1) * S::BYTES);
        }
    } else {
        for (DWORD i = 0; i < count; ++i) {
            const uint8_t* frame = p + static_cast<size_t>(i) * fmt.blockAlign;
            float sl = 0.0f, sr = 0.0f;
            // `mix.l` and `mix.r` need an entry for every channel of the format. The sums are not
            // clipped here.
            for (DWORD c = 0; c < channels; ++c) {
                const float x = S::Load(frame + c * S::BYTES);
                sl += mix.l[c] * x;
                sr += mix.r[c] * x;
            }
            l[i] = sl;
            r[i] = sr;
        }
    }
}

// The upper limit is a parameter because integer formats reach -1.0 exactly but end one step short
// of 1.0.
inline float Clip(float x, float hi) { return x < -1.0f ? -1.0f : (x > hi ? hi : x); }

void MixDirectS16Stereo(const StereoSpan& s, DWORD n, float* acc) {
    // Only the whole frames of the 32.32 position count; the fraction is dropped, as these spans
    // take one source frame per output frame.
    MixDirect<SampleType::S16, 2>(s.src, static_cast<DWORD>(s.pos >> 32), n, s.gl, s.gr, acc);
}

void MixDirectF32Stereo(const StereoSpan& s, DWORD n, float* acc) {
    MixDirect<SampleType::F32, 2>(s.src, static_cast<DWORD>(s.pos >> 32), n, s.gl, s.gr, acc);
}

// The entries are matched to the fields of `MixKernels` by position, so a new kernel must be put
// at the same place here as in the other sets.
constexpr MixKernels PORTABLE = {
    MixDirectS16Stereo, InTurn<MixDirectS16Stereo>, MixDirectF32Stereo, InTurn<MixDirectF32Stereo>,
    SpanPortable,       ResamplePortable,           ToS16Portable,      PlanarPortable,
    DownmixPortable,
};

}  // namespace

const MixKernels& PortableMixKernels() { return PORTABLE; }

// Each output frame reads `taps` samples of each channel from frame `pos >> 32` on, so the source
// must reach that far past the last position. From position 1.75 with a step of 0.5, the first two
// frames start reading at samples 1 and 2.
void ResamplePortable(const ResampleFilter& filter, const float* l, const float* r, uint64_t pos,
                      uint64_t step, DWORD n, float gl, float gr, float* acc) {
    const DWORD taps = filter.taps;
    for (DWORD i = 0; i < n; ++i) {
        // The cast keeps the fraction alone, which selects the coefficient block and the way from
        // it to the next phase.
        const float* c = filter.Block(static_cast<uint32_t>(pos));
        const float f = filter.Between(static_cast<uint32_t>(pos));
        const float* x = l + (pos >> 32);
        const float* y = r + (pos >> 32);
        float sl = 0.0f, sr = 0.0f;
        for (DWORD k = 0; k < taps; ++k) {
            const float w = filter.Weight(c, f, k);
            sl += w * x[k];
            sr += w * y[k];
        }
        acc[2 * i] += sl * gl;
        acc[2 * i + 1] += sr * gr;
        pos += step;
    }
}

void ToS16Portable(const float* acc, DWORD count, int16_t* dest) {
    // `count` is in samples, two for each stereo frame. 0.5 becomes 16384, -1.0 becomes -32768,
    // and 1.0 is clipped first to give 32767, since 32768 would not fit.
    for (DWORD i = 0; i < count; ++i)
        dest[i] = static_cast<int16_t>(std::lrint(Clip(acc[i], 32767.0f / 32768.0f) * 32768.0f));
}

void SpanPortable(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD n, const SpanGains& g,
                  float* acc) {
    WithSampleType(fmt.type,
                   [&](auto type) { MixChannels<decltype(type)::value>(fmt, src, first, n, g, acc); });
}

void PlanarS16StereoPortable(const int16_t* src, DWORD count, float* l, float* r) {
    for (DWORD i = 0; i < count; ++i) {
        l[i] = static_cast<float>(src[2 * i]) * (1.0f / 32768.0f);
        r[i] = static_cast<float>(src[2 * i + 1]) * (1.0f / 32768.0f);
    }
}

namespace {

// Any type, any number of channels.
void ReadPlanarAny(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first, DWORD count,
                   float* l, float* r) {
    WithSampleType(fmt.type, [&](auto type) {
        ReadPlanarTyped<decltype(type)::value>(fmt, mix, src, first, count, l, r);
    });
}

}  // namespace

void PlanarPortable(const SampleFormat& fmt, const uint8_t* src, DWORD first, DWORD count, float* l,
                    float* r) {
    // The empty `Downmix` serves only because one or two channels never read it; more channels
    // have to go through `DownmixPortable`.
    ReadPlanarAny(fmt, Downmix{}, src, first, count, l, r);
}

void DownmixPortable(const SampleFormat& fmt, const Downmix& mix, const uint8_t* src, DWORD first,
                     DWORD count, float* l, float* r) {
    ReadPlanarAny(fmt, mix, src, first, count, l, r);
}

void ReadPlanar(const MixKernels& kernels, const SampleFormat& fmt, const Downmix& mix, const uint8_t* src,
                DWORD first, DWORD count, float* l, float* r) {
    if (fmt.channels <= 2)
        kernels.planar(fmt, src, first, count, l, r);
    else
        kernels.downmix(fmt, mix, src, first, count, l, r);
}

void AddStereo(const float* __restrict in, DWORD n, const SpanGains& g, float* __restrict acc) {
    DWORD i = 0;
#if defined(__SSE2__)
    // The vector loop returns how many frames it has done, and the loops below finish the rest.
    // `i` still counts from the start of the span, so a ramp carries on without a jump.
    i = Sse2AddStereo(in, n, g, acc);
#endif
    if (g.dl == 0.0f && g.dr == 0.0f) {
        for (; i < n; ++i) {
            acc[2 * i] += in[2 * i] * g.l;
            acc[2 * i + 1] += in[2 * i + 1] * g.r;
        }
        return;
    }
    for (; i < n; ++i) {
        acc[2 * i] += in[2 * i] * (g.l + g.dl * static_cast<float>(i));
        acc[2 * i + 1] += in[2 * i + 1] * (g.r + g.dr * static_cast<float>(i));
    }
}

void ConvertOutput(const MixKernels& kernels, const float* acc, DWORD n, const SampleFormat& out,
                   void* dest) {
    // `n` is in frames and `count` in samples written. `acc` is stereo whatever the output, so a
    // mono sample is the average of a pair: 0.8 and 0.4 give 0.6.
    const DWORD count = out.channels == 2 ? n * 2 : n;
    auto sample = [&](DWORD i) { return out.channels == 2 ? acc[i] : 0.5f * (acc[2 * i] + acc[2 * i + 1]); };
    uint8_t* d = static_cast<uint8_t*>(dest);
    switch (out.type) {
        case SampleType::U8:
            // Unsigned 8-bit output has its silence at 128: -1.0 gives 0 and the upper limit gives
            // 127 + 128 = 255.
            for (DWORD i = 0; i < count; ++i)
                d[i] = static_cast<uint8_t>(std::lrint(Clip(sample(i), 127.0f / 128.0f) * 128.0f) + 128);
            break;
        case SampleType::S16: {
            int16_t* o = static_cast<int16_t*>(dest);
            // Stereo output has the accumulator's own layout, so the chosen set can convert it
            // directly; mono has to be averaged first.
            if (out.channels == 2) {
                kernels.toS16(acc, count, o);
                break;
            }
            for (DWORD i = 0; i < count; ++i)
                o[i] = static_cast<int16_t>(std::lrint(Clip(sample(i), 32767.0f / 32768.0f) * 32768.0f));
            break;
        }
        case SampleType::S24:
            for (DWORD i = 0; i < count; ++i) {
                const int32_t v =
                    static_cast<int32_t>(std::lrint(Clip(sample(i), 8388607.0f / 8388608.0f) * 8388608.0f));
                // Written byte by byte, lowest first, so `dest` needs no alignment: 0.5 is
                // 0x400000 and is stored as 00 00 40.
                d[3 * i] = static_cast<uint8_t>(v);
                d[3 * i + 1] = static_cast<uint8_t>(v >> 8);
                d[3 * i + 2] = static_cast<uint8_t>(v >> 16);
            }
            break;
        case SampleType::S32: {
            int32_t* o = static_cast<int32_t*>(dest);
            for (DWORD i = 0; i < count; ++i) {
                // Done in double because a float cannot hold 2147483647 and would round it up to
                // 2147483648, which overflows the integer.
                double v = static_cast<double>(sample(i)) * 2147483648.0;
                v = v < -2147483648.0 ? -2147483648.0 : (v > 2147483647.0 ? 2147483647.0 : v);
                o[i] = static_cast<int32_t>(std::llrint(v));
            }
            break;
        }
        case SampleType::F32: {
            float* o = static_cast<float*>(dest);
            for (DWORD i = 0; i < count; ++i) o[i] = Clip(sample(i), 1.0f);
            break;
        }
    }
}

}  // namespace dsound_internal
