// What the fuzz targets share: a trap for a broken invariant and a small deterministic generator
// seeded from the input, so that each input always runs the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_input {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Rng {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// FNV-1a of the input: the generator's seed.
inline uint64_t Hash(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace fuzz_input
