// The mixer's loop sets: a pair loop gives exactly the sums of its two spans mixed one after the
// other by the same set, every set's resampler filter gives the portable one's sums, every set's
// planar read gives the portable one's floats, and none writes outside its frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/mixer/kernels.h"

namespace {

using dsound::MIX_ONE;
using dsound::MixKernels;
using dsound::StereoSpan;

struct NamedSet {
    const char* name;
    const MixKernels* kernels;
};

std::vector<NamedSet> Sets() {
    std::vector<NamedSet> sets{{"portable", &dsound::PortableMixKernels()}};
    if (dsound::Sse2MixKernels() != nullptr) sets.push_back({"SSE2", dsound::Sse2MixKernels()});
    if (dsound::Avx2MixKernels() != nullptr) sets.push_back({"AVX2", dsound::Avx2MixKernels()});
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
    for (const NamedSet& set : Sets()) {
        const MixKernels& k = *set.kernels;
        for (const Case& c : cases) {
            for (DWORD n : lengths) {
                const std::string name =
                    std::string(set.name) + ", " + c.name + ", " + std::to_string(n) + " frames";
                const std::vector<int16_t> srcA = Source(c.a.pos, n, 11 + n);
                const std::vector<int16_t> srcB = Source(c.b.pos, n, 23 + n);
                const StereoSpan a{reinterpret_cast<const uint8_t*>(srcA.data()), c.a.pos, c.a.step, c.a.gl,
                                   c.a.gr};
                const StereoSpan b{reinterpret_cast<const uint8_t*>(srcB.data()), c.b.pos, c.b.step, c.b.gl,
                                   c.b.gr};
                // The frames already mixed are not zero, so that the order of the sums shows; eight
                // frames on either side show any write outside the span.
                std::vector<float> inTurn(2 * (n + 16));
                uint32_t seed = 5 + n;
                for (float& x : inTurn)
                    x = static_cast<float>(static_cast<int32_t>(Next(seed))) / 2147483648.0f;
                std::vector<float> paired = inTurn;
                k.direct(a, n, inTurn.data() + 16);
                k.direct(b, n, inTurn.data() + 16);
                k.directPair(a, b, n, paired.data() + 16);
                EXPECT_EQ(0, std::memcmp(inTurn.data(), paired.data(), inTurn.size() * sizeof(float)))
                    << name;
            }
        }
    }
}

// Planar noise holding exactly the frames `n` outputs of `filter` read from `pos` by `step`.
std::vector<float> Planar(const dsound::ResampleFilter& filter, uint64_t pos, uint64_t step, DWORD n,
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
        dsound::PrepareResampleFilter(c.step);
        const dsound::ResampleFilter& filter = dsound::ResampleFilterFor(c.step);
        for (DWORD n : lengths) {
            const std::vector<float> l = Planar(filter, c.pos, c.step, n, 3 + n);
            const std::vector<float> r = Planar(filter, c.pos, c.step, n, 7 + n);
            // Mono: both channels the very same frames, as the mixer passes a mono source.
            for (bool mono : {false, true}) {
                const float* right = mono ? l.data() : r.data();
                std::vector<float> expected(2 * (n + 16), 0.25f);
                dsound::ResamplePortable(filter, l.data(), right, c.pos, c.step, n, 0.7f, 1.3f, expected.data() + 16);
                for (const NamedSet& set : sets) {
                    const std::string name = std::string(set.name) + ", " + c.name + ", " + std::to_string(n) +
                                             " frames" + (mono ? ", mono" : "");
                    std::vector<float> got(2 * (n + 16), 0.25f);  // eight frames either side show stray writes
                    set.kernels->resample(filter, l.data(), right, c.pos, c.step, n, 0.7f, 1.3f, got.data() + 16);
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
                        ASSERT_EQ(0, std::memcmp(twice.data(), got.data(), got.size() * sizeof(float))) << name;
                    }
                }
            }
        }
    }
}

// Every set's planar read of 16-bit stereo gives exactly the portable loop's floats, the extremes
// included, at lengths on and off its vector widths, and writes nothing past `count`.
TEST(MixKernels, EverySetReadsStereoAsPlanarAsThePortableLoopDoes) {
    const DWORD counts[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 33, 100, 513};
    for (DWORD count : counts) {
        std::vector<int16_t> src = Source(0, count, 41 + count);  // exactly the frames read
        src[0] = -32768;
        src[src.size() - 1] = 32767;
        std::vector<float> wantL(count + 8, -5.0f), wantR(count + 8, -5.0f);
        dsound::PlanarS16StereoPortable(src.data(), count, wantL.data(), wantR.data());
        for (const NamedSet& set : Sets()) {
            std::vector<float> l(count + 8, -5.0f), r(count + 8, -5.0f);  // the eight after show stray writes
            set.kernels->planarS16Stereo(src.data(), count, l.data(), r.data());
            const std::string name = std::string(set.name) + ", " + std::to_string(count) + " frames";
            EXPECT_EQ(0, std::memcmp(wantL.data(), l.data(), l.size() * sizeof(float))) << name << ", left";
            EXPECT_EQ(0, std::memcmp(wantR.data(), r.data(), r.size() * sizeof(float))) << name << ", right";
        }
    }
}

// Every phase of every filter passes a constant exactly through (its row sums to one) and is the
// mirror of its opposite phase, so that the filter delays nothing.
TEST(MixKernels, FilterRowsSumToOneAndMirrorEachOther) {
    const uint64_t steps[] = {MIX_ONE / 3, MIX_ONE, MIX_ONE + MIX_ONE / 4, 3 * MIX_ONE, 100 * MIX_ONE};
    for (uint64_t step : steps) {
        dsound::PrepareResampleFilter(step);
        const dsound::ResampleFilter& f = dsound::ResampleFilterFor(step);
        ASSERT_EQ(0u, f.taps % 8);
        const uint32_t phases = 1u << f.phaseBits;
        for (uint32_t p = 0; p <= phases; ++p) {
            const float* row = f.rows + static_cast<size_t>(p) * f.taps;
            const float* mirror = f.rows + static_cast<size_t>(phases - p) * f.taps;
            double sum = 0.0;
            for (DWORD k = 0; k < f.taps; ++k) sum += row[k];
            ASSERT_NEAR(1.0, sum, 1e-6) << "step " << step << " phase " << p;
            // Phase p at tap k weighs the frame k - (taps/2 - 1) - p/phases from the position; the
            // mirror phase weighs the frame as far on the other side at tap taps - 1 - k.
            for (DWORD k = 0; k < f.taps; ++k)
                ASSERT_NEAR(row[k], mirror[f.taps - 1 - k], 1e-6f) << "step " << step << " phase " << p << " tap " << k;
        }
    }
}

}  // namespace
