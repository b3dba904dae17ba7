// One sample of each type the mixer reads, as float at full scale 1: the loops' scalar reads (the
// portable loops and the wider sets' last few frames), and each type's size and scale.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/dsound/formats.h"

namespace dsound_internal {

template <SampleType T>
struct Sample;

template <>
struct Sample<SampleType::kU8> {
    static constexpr int BYTES = 1;
    static constexpr float SCALE = 1.0f / 128.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleType::kS16> {
    static constexpr int BYTES = 2;
    static constexpr float SCALE = 1.0f / 32768.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
};
template <>
struct Sample<SampleType::kS24> {
    static constexpr int BYTES = 3;
    static constexpr float SCALE = 1.0f / 8388608.0f;  // of the integer value; a power of two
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
    static constexpr int BYTES = 4;
    static constexpr float SCALE = 1.0f / 2147483648.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
};
template <>
struct Sample<SampleType::kF32> {
    static constexpr int BYTES = 4;
    static constexpr float SCALE = 1.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
};

// Calls f with the sample type `t` as a std::integral_constant, so that one switch serves every
// loop instantiated per type.
template <typename F>
void WithSampleType(SampleType t, F&& f) {
    switch (t) {
        case SampleType::kU8:
            return f(std::integral_constant<SampleType, SampleType::kU8>{});
        case SampleType::kS16:
            return f(std::integral_constant<SampleType, SampleType::kS16>{});
        case SampleType::kS24:
            return f(std::integral_constant<SampleType, SampleType::kS24>{});
        case SampleType::kS32:
            return f(std::integral_constant<SampleType, SampleType::kS32>{});
        case SampleType::kF32:
            return f(std::integral_constant<SampleType, SampleType::kF32>{});
    }
}

}  // namespace dsound_internal
