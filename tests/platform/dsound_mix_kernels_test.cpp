// The mixer's loop sets: a pair loop gives exactly the sums of its two spans mixed one after the
// other by the same set, and writes nothing outside the span's frames.
#include <gtest/gtest.h>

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

// 16-bit stereo noise holding exactly the frames a span of `n` output frames reads (with the
// neighbour an interpolating read takes), so that AddressSanitizer sees any read past them.
std::vector<int16_t> Source(uint64_t pos, uint64_t step, DWORD n, bool direct, uint32_t seed) {
    const uint64_t last = (pos + (n - 1) * step) >> 32;
    std::vector<int16_t> v(2 * (last + (direct ? 1 : 2)));
    for (int16_t& s : v) s = static_cast<int16_t>(Next(seed) >> 16);
    return v;
}

struct Voice {
    uint64_t pos, step;
    float gl, gr;
};

TEST(MixKernels, APairIsExactlyItsTwoSpansOneAfterTheOther) {
    const uint64_t half = MIX_ONE / 2;
    struct Case {
        const char* name;
        bool direct;
        Voice a, b;
    };
    const Case cases[] = {
        {"direct", true, {0, MIX_ONE, 0.7f, 0.3f}, {5 * MIX_ONE, MIX_ONE, 1.0f, 0.25f}},
        {"direct, loud gains", true, {3 * MIX_ONE, MIX_ONE, 3.5f, 2.0f}, {0, MIX_ONE, 1.9f, 0.01f}},
        {"pitch 1.25",
         false,
         {half, MIX_ONE + MIX_ONE / 4, 0.6f, 0.9f},
         {7, MIX_ONE + MIX_ONE / 4, 0.8f, 0.4f}},
        {"one frame, not whole",
         false,
         {MIX_ONE / 3, MIX_ONE, 0.5f, 0.5f},
         {2 * MIX_ONE + 1, MIX_ONE, 1.0f, 0.7f}},
        {"half speed beside 1.999", false, {0, half, 0.9f, 0.1f}, {12345, 2 * MIX_ONE - 1, 0.4f, 0.6f}},
        {"two frames and more",
         false,
         {half, 2 * MIX_ONE, 0.7f, 0.2f},
         {MIX_ONE / 5, 3 * MIX_ONE + 77777, 0.3f, 1.0f}},
        {"slow beside windowed", false, {99, MIX_ONE / 100, 1.0f, 1.0f}, {half, MIX_ONE - 3, 0.2f, 0.8f}},
    };
    const DWORD lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 100, 511, 512};
    for (const NamedSet& set : Sets()) {
        const MixKernels& k = *set.kernels;
        for (const Case& c : cases) {
            for (DWORD n : lengths) {
                const std::string name =
                    std::string(set.name) + ", " + c.name + ", " + std::to_string(n) + " frames";
                const std::vector<int16_t> srcA = Source(c.a.pos, c.a.step, n, c.direct, 11 + n);
                const std::vector<int16_t> srcB = Source(c.b.pos, c.b.step, n, c.direct, 23 + n);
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
                if (c.direct) {
                    k.direct(a, n, inTurn.data() + 16);
                    k.direct(b, n, inTurn.data() + 16);
                    k.directPair(a, b, n, paired.data() + 16);
                } else {
                    k.linear(a, n, inTurn.data() + 16);
                    k.linear(b, n, inTurn.data() + 16);
                    k.linearPair(a, b, n, paired.data() + 16);
                }
                EXPECT_EQ(0, std::memcmp(inTurn.data(), paired.data(), inTurn.size() * sizeof(float)))
                    << name;
            }
        }
    }
}

}  // namespace
