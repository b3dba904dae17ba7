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
struct Sample<SampleType::U8> {
    static constexpr int BYTES = 1;
    static constexpr float SCALE = 1.0f / 128.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) * (1.0f / 128.0f); }
};
template <>
struct Sample<SampleType::S16> {
    static constexpr int BYTES = 2;
    static constexpr float SCALE = 1.0f / 32768.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) {
        int16_t v;
        std::memcpy(&v, p, 2);
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
};
template <>
struct Sample<SampleType::S24> {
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
struct Sample<SampleType::S32> {
    static constexpr int BYTES = 4;
    static constexpr float SCALE = 1.0f / 2147483648.0f;  // of the integer value; a power of two
    static float Load(const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
};
template <>
struct Sample<SampleType::F32> {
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
        case SampleType::U8:
            return f(std::integral_constant<SampleType, SampleType::U8>{});
        case SampleType::S16:
            return f(std::integral_constant<SampleType, SampleType::S16>{});
        case SampleType::S24:
            return f(std::integral_constant<SampleType, SampleType::S24>{});
        case SampleType::S32:
            return f(std::integral_constant<SampleType, SampleType::S32>{});
        case SampleType::F32:
            return f(std::integral_constant<SampleType, SampleType::F32>{});
    }
}

}  // namespace dsound_internal
