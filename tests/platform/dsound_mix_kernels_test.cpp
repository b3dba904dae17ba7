// The mixer's loop sets: a pair loop (16-bit or float) gives exactly the sums of its two spans mixed
// one after the other by the same set, every set's straight spans and resampler filter give the portable
// ones' sums, every set's planar read of every type gives the portable one's floats, and none reads or writes
// outside its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/channel_layout.h"
#include "platform/dsound/mixer/kernels.h"

namespace {

using dsound_internal::MIX_ONE;
using dsound_internal::MixKernels;
using dsound_internal::StereoSpan;

struct NamedSet {
    const char* name;
    const MixKernels* kernels;
};

std::vector<NamedSet> Sets() {
    std::vector<NamedSet> sets{{"portable", &dsound_internal::PortableMixKernels()}};
    if (dsound_internal::Sse2MixKernels() != nullptr)
        sets.push_back({"SSE2", dsound_internal::Sse2MixKernels()});
    if (dsound_internal::Avx2MixKernels() != nullptr)
        sets.push_back({"AVX2", dsound_internal::Avx2MixKernels()});
    if (dsound_internal::Avx512MixKernels() != nullptr)
        sets.push_back({"AVX-512", dsound_internal::Avx512MixKernels()});
    return sets;
}

uint32_t Next(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed;
}

// 16-bit stereo noise holding exactly the frames a direct span of `n` output frames reads, so that
// AddressSanitizer sees any read past them.
std::vector<int16_t> Source(uint64_t pos, DWORD n, uint32_t seed) {
    const uint64_t last = (pos >> 32) + n - 1;
    std::vector<int16_t> v(2 * (last + 1));
    for (int16_t& s : v) s = static_cast<int16_t>(Next(seed) >> 16);
    return v;
}

struct Voice {
    uint64_t pos, step;
    float gl, gr;
};

TEST(MixKernels, APairIsExactlyItsTwoSpansOneAfterTheOther) {
    struct Case {
        const char* name;
        Voice a, b;
    };
    const Case cases[] = {
        {"direct", {0, MIX_ONE, 0.7f, 0.3f}, {5 * MIX_ONE, MIX_ONE, 1.0f, 0.25f}},
        {"direct, loud gains", {3 * MIX_ONE, MIX_ONE, 3.5f, 2.0f}, {0, MIX_ONE, 1.9f, 0.01f}},
        {"far apart", {1000 * MIX_ONE, MIX_ONE, 0.6f, 0.9f}, {7 * MIX_ONE, MIX_ONE, 0.8f, 0.4f}},
    };
    const DWORD lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 100, 511, 512};
    // Float data: the same noise as floats, in exactly the bytes read.
    auto asFloat = [](const std::vector<int16_t>& v) {
        std::vector<float> f(v.size());
        for (size_t i = 0; i < v.size(); ++i) f[i] = v[i] / 32768.0f;
        return f;
    };
    for (const NamedSet& set : Sets()) {
        const MixKernels& k = *set.kernels;
        for (const bool isFloat : {false, true}) {
            const auto direct = isFloat ? k.directFloat : k.direct;
            const auto directPair = isFloat ? k.directFloatPair : k.directPair;
            for (const Case& c : cases) {
                for (DWORD n : lengths) {
                    const std::string name = std::string(set.name) + (isFloat ? ", float, " : ", 16-bit, ") +
                                             c.name + ", " + std::to_string(n) + " frames";
                    const std::vector<int16_t> srcA = Source(c.a.pos, n, 11 + n);
                    const std::vector<int16_t> srcB = Source(c.b.pos, n, 23 + n);
                    const std::vector<float> floatA = asFloat(srcA), floatB = asFloat(srcB);
                    auto bytes = [&](const std::vector<int16_t>& s16, const std::vector<float>& f) {
                        return isFloat ? reinterpret_cast<const uint8_t*>(f.data())
                                       : reinterpret_cast<const uint8_t*>(s16.data());
                    };
                    const StereoSpan a{bytes(srcA, floatA), c.a.pos, c.a.step, c.a.gl, c.a.gr};
                    const StereoSpan b{bytes(srcB, floatB), c.b.pos, c.b.step, c.b.gl, c.b.gr};
                    // The frames already mixed are not zero, so that the order of the sums shows;
                    // eight frames on either side show any write outside the span.
                    std::vector<float> inTurn(2 * (n + 16));
                    uint32_t seed = 5 + n;
                    for (float& x : inTurn)
                        x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
                    std::vector<float> paired = inTurn, spans = inTurn;
                    direct(a, n, inTurn.data() + 16);
                    direct(b, n, inTurn.data() + 16);
                    directPair(a, b, n, paired.data() + 16);
                    EXPECT_EQ(0, std::memcmp(inTurn.data(), paired.data(), inTurn.size() * sizeof(float)))
                        << name;
                    if (!isFloat) continue;
                    // The float loop is the set's span loop at a constant gain.
                    dsound_internal::SampleFormat f32;
                    f32.type = dsound_internal::SampleType::F32;
                    f32.bits = 32;
                    f32.blockAlign = 8;
                    for (const StereoSpan* s : {&a, &b})
                        k.span(f32, s->src, static_cast<DWORD>(s->pos >> 32), n, {s->gl, s->gr, 0.0f, 0.0f},
                               spans.data() + 16);
                    EXPECT_EQ(0, std::memcmp(inTurn.data(), spans.data(), inTurn.size() * sizeof(float)))
                        << name;
                }
            }
        }
    }
}

// Planar noise holding exactly the frames `n` outputs of `filter` read from `pos` by `step`.
std::vector<float> Planar(const dsound_internal::ResampleFilter& filter, uint64_t pos, uint64_t step, DWORD n,
                          uint32_t seed) {
    std::vector<float> v(((pos + (n - 1) * step) >> 32) + filter.taps);
    for (float& x : v) x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
    return v;
}

TEST(MixKernels, EverySetResamplesAsThePortableLoopDoes) {
    struct Case {
        const char* name;
        uint64_t pos, step;
    };
    const Case cases[] = {
        {"pitch 1.25", MIX_ONE / 2, MIX_ONE + MIX_ONE / 4},
        {"pitch 0.8, at a frame", 0, MIX_ONE * 4 / 5},
        {"one frame, not whole", MIX_ONE / 3, MIX_ONE},
        {"8 kHz to 44.1 kHz", 12345, (uint64_t{8000} << 32) / 44100},
        {"48 kHz to 44.1 kHz", 3 * MIX_ONE + 99, (uint64_t{48000} << 32) / 44100},
        {"a fraction next to the frame after", MIX_ONE - 1, MIX_ONE * 3 / 2},
        {"two octaves down", MIX_ONE / 5, 4 * MIX_ONE + 77777},
        {"the widest filter", 7, 40 * MIX_ONE + 3},
    };
    const DWORD lengths[] = {1, 3, 4, 5, 8, 17, 100, 512};
    std::vector<NamedSet> sets = Sets();
    for (const Case& c : cases) {
        dsound_internal::PrepareResampleFilter(c.step);
        const dsound_internal::ResampleFilter& filter = dsound_internal::ResampleFilterFor(c.step);
        for (DWORD n : lengths) {
            const std::vector<float> l = Planar(filter, c.pos, c.step, n, 3 + n);
            const std::vector<float> r = Planar(filter, c.pos, c.step, n, 7 + n);
            // Mono: both channels the very same frames, as the mixer passes a mono source.
            for (bool mono : {false, true}) {
                const float* right = mono ? l.data() : r.data();
                std::vector<float> expected(2 * (n + 16), 0.25f);
                dsound_internal::ResamplePortable(filter, l.data(), right, c.pos, c.step, n, 0.7f, 1.3f,
                                                  expected.data() + 16);
                for (const NamedSet& set : sets) {
                    const std::string name = std::string(set.name) + ", " + c.name + ", " +
                                             std::to_string(n) + " frames" + (mono ? ", mono" : "");
                    std::vector<float> got(2 * (n + 16),
                                           0.25f);  // eight frames either side show stray writes
                    set.kernels->resample(filter, l.data(), right, c.pos, c.step, n, 0.7f, 1.3f,
                                          got.data() + 16);
                    for (size_t i = 0; i < got.size(); ++i) {
                        const bool inside = i >= 16 && i < 16 + 2 * n;
                        if (!inside) {
                            ASSERT_EQ(0.25f, got[i]) << name << " wrote sample " << i;
                            continue;
                        }
                        // Only the order of the sums differs: a few float roundings of a sum of magnitude ~1.
                        ASSERT_NEAR(expected[i], got[i], 2e-6f) << name << " sample " << i;
                    }
                    // Told the frames are the same, a set gives exactly what it gives for two copies.
                    if (mono) {
                        const std::vector<float> copy = l;
                        std::vector<float> twice(2 * (n + 16), 0.25f);
                        set.kernels->resample(filter, l.data(), copy.data(), c.pos, c.step, n, 0.7f, 1.3f,
                                              twice.data() + 16);
                        ASSERT_EQ(0, std::memcmp(twice.data(), got.data(), got.size() * sizeof(float)))
                            << name;
                    }
                }
            }
        }
    }
}

// `frames` frames of `fmt` holding noise with the extremes of its type first and last, in exactly
// the bytes those frames take, so that AddressSanitizer sees any read past them.
std::vector<uint8_t> TypedSource(const dsound_internal::SampleFormat& fmt, DWORD frames, uint32_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(frames) * fmt.blockAlign);
    if (fmt.type == dsound_internal::SampleType::F32) {
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            float x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
            if (i == 0) x = -1.0f;
            if (i + 4 == v.size()) x = 1.0f;
            std::memcpy(v.data() + i, &x, 4);
        }
        return v;
    }
    for (uint8_t& b : v) b = static_cast<uint8_t>(Next(seed) >> 24);
    const size_t bytes = fmt.bits / 8;
    // The most negative value first, the most positive last (little-endian; 8 bits unsigned).
    for (size_t i = 0; i < bytes; ++i) {
        v[i] = i + 1 == bytes ? (bytes == 1 ? 0x00 : 0x80) : 0x00;
        v[v.size() - bytes + i] = i + 1 == bytes ? (bytes == 1 ? 0xFF : 0x7F) : 0xFF;
    }
    return v;
}

struct TypedFormat {
    const char* name;
    dsound_internal::SampleType type;
    WORD bits;
};
constexpr TypedFormat kTypes[] = {{"8-bit", dsound_internal::SampleType::U8, 8},
                                  {"16-bit", dsound_internal::SampleType::S16, 16},
                                  {"24-bit", dsound_internal::SampleType::S24, 24},
                                  {"32-bit", dsound_internal::SampleType::S32, 32},
                                  {"float", dsound_internal::SampleType::F32, 32}};

dsound_internal::SampleFormat FormatOf(const TypedFormat& t, WORD channels) {
    dsound_internal::SampleFormat f;
    f.type = t.type;
    f.bits = t.bits;
    f.channels = channels;
    f.blockAlign = static_cast<WORD>(channels * t.bits / 8);
    return f;
}

const DWORD kCounts[] = {1, 3, 4, 7, 8, 9, 10, 11, 15, 16, 17, 33, 100, 513};

// Every set's planar read of every type, mono and stereo, gives exactly the portable loop's floats,
// the extremes included, at lengths on and off its vector widths, reads nothing past the frames
// and writes nothing past `count`.
TEST(MixKernels, EverySetReadsPlanarAsThePortableLoopDoes) {
    for (const TypedFormat& t : kTypes) {
        for (WORD channels : {1, 2}) {
            const dsound_internal::SampleFormat fmt = FormatOf(t, channels);
            for (DWORD count : kCounts) {
                // From frame 2 of the source, so that the first frame read is not the buffer's.
                const std::vector<uint8_t> src = TypedSource(fmt, count + 2, 41 + count);
                std::vector<float> wantL(count + 8, -5.0f), wantR(count + 8, -5.0f);
                dsound_internal::PlanarPortable(fmt, src.data(), 2, count, wantL.data(), wantR.data());
                for (const NamedSet& set : Sets()) {
                    std::vector<float> l(count + 8, -5.0f),
                        r(count + 8, -5.0f);  // the eight after show stray writes
                    set.kernels->planar(fmt, src.data(), 2, count, l.data(), r.data());
                    const std::string name = std::string(set.name) + ", " + t.name + ", " +
                                             std::to_string(channels) + " channels, " +
                                             std::to_string(count) + " frames";
                    EXPECT_EQ(0, std::memcmp(wantL.data(), l.data(), l.size() * sizeof(float)))
                        << name << ", left";
                    EXPECT_EQ(0, std::memcmp(wantR.data(), r.data(), r.size() * sizeof(float)))
                        << name << ", right";
                }
            }
        }
    }
    // The extremes of 16-bit stereo, as the portable loop reads them.
    const int16_t extremes[] = {-32768, 32767, 0, -1};
    float l[2], r[2];
    dsound_internal::PlanarS16StereoPortable(extremes, 2, l, r);
    EXPECT_EQ(-1.0f, l[0]);
    EXPECT_EQ(32767.0f / 32768.0f, r[0]);
    EXPECT_EQ(-1.0f / 32768.0f, r[1]);
}

// Every set's downmix of 3 to 8 channels of every type gives the portable loop's sums to a rounding
// or two (the order of the sums differs), reads nothing past the frames and writes nothing past
// `count`.
TEST(MixKernels, EverySetMixesChannelsDownAsThePortableLoopDoes) {
    for (const TypedFormat& t : kTypes) {
        for (WORD channels = 3; channels <= 8; ++channels) {
            const dsound_internal::SampleFormat fmt = FormatOf(t, channels);
            const dsound_internal::Downmix mix = dsound_internal::DownmixFor(fmt);
            for (DWORD count : kCounts) {
                const std::vector<uint8_t> src = TypedSource(fmt, count + 2, 43 + count);
                std::vector<float> wantL(count + 8, -5.0f), wantR(count + 8, -5.0f);
                dsound_internal::DownmixPortable(fmt, mix, src.data(), 2, count, wantL.data(), wantR.data());
                for (const NamedSet& set : Sets()) {
                    std::vector<float> l(count + 8, -5.0f), r(count + 8, -5.0f);
                    set.kernels->downmix(fmt, mix, src.data(), 2, count, l.data(), r.data());
                    const std::string name = std::string(set.name) + ", " + t.name + ", " +
                                             std::to_string(channels) + " channels, " +
                                             std::to_string(count) + " frames";
                    for (size_t i = 0; i < l.size(); ++i) {
                        if (i >= count) {
                            ASSERT_EQ(-5.0f, l[i]) << name << " wrote frame " << i;
                            ASSERT_EQ(-5.0f, r[i]) << name << " wrote frame " << i;
                            continue;
                        }
                        ASSERT_NEAR(wantL[i], l[i], 5e-7f) << name << " frame " << i;
                        ASSERT_NEAR(wantR[i], r[i], 5e-7f) << name << " frame " << i;
                    }
                }
            }
        }
    }
}

// Every set's straight span of every type, mono and stereo, at a constant gain and along a ramp,
// gives the portable loop's sums (to a rounding or two: a set may fuse the multiplies and the adds),
// reads nothing past the frames and writes nothing outside them.
TEST(MixKernels, EverySetMixesSpansAsThePortableLoopDoes) {
    const dsound_internal::SpanGains gains[] = {{0.7f, 0.3f, 0.0f, 0.0f},
                                                {1.0f, 1.0f, 0.0f, 0.0f},
                                                {0.2f, 0.9f, 0.004f, -0.003f},
                                                {0.0f, 0.0f, 1.0f / 128, 1.0f / 128}};
    for (const TypedFormat& t : kTypes) {
        for (WORD channels : {1, 2}) {
            const dsound_internal::SampleFormat fmt = FormatOf(t, channels);
            for (DWORD n : kCounts) {
                const std::vector<uint8_t> src = TypedSource(fmt, n + 3, 17 + n);
                for (const dsound_internal::SpanGains& g : gains) {
                    std::vector<float> want(2 * (n + 16));
                    uint32_t seed = 5 + n;
                    for (float& x : want)
                        x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
                    const std::vector<float> before = want;
                    dsound_internal::SpanPortable(fmt, src.data(), 3, n, g, want.data() + 16);
                    for (const NamedSet& set : Sets()) {
                        const std::string name = std::string(set.name) + ", " + t.name + ", " +
                                                 std::to_string(channels) + " channels, " +
                                                 std::to_string(n) + " frames, gains " + std::to_string(g.l) +
                                                 " " + std::to_string(g.dl);
                        std::vector<float> got = before;
                        set.kernels->span(fmt, src.data(), 3, n, g, got.data() + 16);
                        for (size_t i = 0; i < got.size(); ++i) {
                            if (i < 16 || i >= 16 + 2 * n)
                                ASSERT_EQ(before[i], got[i]) << name << " wrote sample " << i;
                            else
                                ASSERT_NEAR(want[i], got[i], 6e-7f * (1.0f + std::fabs(want[i])))
                                    << name << " sample " << i;
                        }
                    }
                }
            }
        }
    }
}

// The stereo frames of resampled and mixed-down voices, added at a gain or along a ramp: the
// same sums, bit for bit, as each frame's product and sum in float, whatever loop the processor
// gets; nothing written past the frames.
TEST(MixKernels, StereoFramesAddAtTheirGainsExactly) {
    const dsound_internal::SpanGains gains[] = {
        {0.7f, 1.3f, 0.0f, 0.0f}, {0.25f, -0.5f, 0.001f, -0.0007f}, {1.0f, 0.0f, 0.0f, 0.003f}};
    for (const dsound_internal::SpanGains& g : gains) {
        for (DWORD n : {0u, 1u, 2u, 3u, 7u, 512u}) {
            uint32_t seed = 11 + n;
            std::vector<float> in(2 * n), expected(2 * (n + 4), 0.25f);
            for (float& x : in) x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
            for (DWORD i = 0; i < 2 * n; ++i)
                expected[4 + i] = static_cast<float>(static_cast<int32_t>(Next(seed))) / 4294967296.0f;
            std::vector<float> got = expected;
            dsound_internal::AddStereo(in.data(), n, g, got.data() + 4);
            for (DWORD i = 0; i < n; ++i) {
                // Each product and sum rounded on its own (volatile: never fused into one).
                const volatile float gl = g.l + g.dl * static_cast<float>(i),
                                     gr = g.r + g.dr * static_cast<float>(i);
                const volatile float left = in[2 * i] * gl, right = in[2 * i + 1] * gr;
                expected[4 + 2 * i] += left;
                expected[4 + 2 * i + 1] += right;
            }
            EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)))
                << n << " frames, ramp " << g.dl << " " << g.dr;
        }
    }
}

// At every position (at each phase and between phases) every filter passes a constant through (its
// coefficients sum to one) and weighs the frames as the mirror position weighs them backwards, so
// that the filter delays nothing; and its coefficients move on from the last phase to the first one
// a frame on.
TEST(MixKernels, FilterCoefficientsSumToOneAndMirrorEachOther) {
    const uint64_t steps[] = {MIX_ONE / 3, MIX_ONE, MIX_ONE + MIX_ONE / 4, 3 * MIX_ONE, 100 * MIX_ONE};
    // The coefficients at fraction `frac` / 2^32 of a frame, as the loops compute them.
    auto at = [](const dsound_internal::ResampleFilter& f, uint64_t frac) {
        std::vector<float> w(f.taps);
        // A whole frame is phase 0 a frame on: the coefficients of fraction 0 shifted by one tap.
        if (frac == uint64_t{1} << 32) {
            const std::vector<float> zero = [&] {
                std::vector<float> z(f.taps);
                for (DWORD k = 0; k < f.taps; ++k) z[k] = f.Block(0)[k];
                return z;
            }();
            for (DWORD k = 0; k < f.taps; ++k) w[k] = k == 0 ? 0.0f : zero[k - 1];
            return w;
        }
        const float* c = f.Block(static_cast<uint32_t>(frac));
        const float between = f.Between(static_cast<uint32_t>(frac));
        for (DWORD k = 0; k < f.taps; ++k) w[k] = f.Weight(c, between, k);
        return w;
    };
    for (uint64_t step : steps) {
        dsound_internal::PrepareResampleFilter(step);
        const dsound_internal::ResampleFilter& f = dsound_internal::ResampleFilterFor(step);
        ASSERT_EQ(0u, f.taps % 8);
        ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(f.rows) % 32);
        const uint64_t phase = uint64_t{1} << (32 - f.phaseBits);
        // Inside a phase the mirror position lies inside the mirror phase, and the outer taps (taken at
        // the middles) mirror exactly; at a phase's start the mirror position starts the phase after
        // the mirror one, so they differ by the move of one phase.
        struct Fraction {
            uint64_t frac;
            float tolerance;
        };
        std::vector<Fraction> fracs;
        for (uint64_t p = 0; p < (uint64_t{1} << f.phaseBits); p += 1 + p / 3) {
            for (uint64_t part : {phase / 3, phase / 2, phase - 1})
                fracs.push_back({p * phase + part, 1e-6f});
            fracs.push_back({p * phase, 2e-5f});
        }
        fracs.push_back({(uint64_t{1} << 32) - 1, 1e-6f});
        for (const Fraction& x : fracs) {
            const std::vector<float> w = at(f, x.frac);
            const std::vector<float> mirror = at(f, (uint64_t{1} << 32) - x.frac);
            double sum = 0.0;
            for (DWORD k = 0; k < f.taps; ++k) sum += w[k];
            ASSERT_NEAR(1.0, sum, 1e-6) << "step " << step << " fraction " << x.frac;
            // At fraction x tap k weighs the frame k - (taps/2 - 1) - x from the position; the
            // mirror position weighs the frame as far on the other side at tap taps - 1 - k.
            for (DWORD k = 0; k < f.taps; ++k)
                ASSERT_NEAR(w[k], mirror[f.taps - 1 - k], x.tolerance)
                    << "step " << step << " fraction " << x.frac << " tap " << k;
        }
        // The last phase's changes lead to the first phase a frame on.
        const std::vector<float> last = at(f, (uint64_t{1} << 32) - 1), whole = at(f, uint64_t{1} << 32);
        for (DWORD k = 0; k < f.taps; ++k)
            ASSERT_NEAR(whole[k], last[k], 2e-5f) << "step " << step << " tap " << k;
    }
}

}  // namespace
