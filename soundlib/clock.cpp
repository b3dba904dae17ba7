// FrameClock: frames of 1/60 second from the performance counter.
#include "soundlib/clock.h"

#include <cstdint>

namespace {

constexpr int CLOCK_FRAMES_PER_SECOND = 60;

}  // namespace

FrameClock::FrameClock() : m_dFramesPerCount(0.0), m_liLast{} { Reset(); }

FrameClock::~FrameClock() = default;

void FrameClock::Reset() {
    LARGE_INTEGER liFreq;
    liFreq.QuadPart = 0;
    QueryPerformanceFrequency(&liFreq);
    // A counter without a rate would give infinities; time then stands still instead.
    m_dFramesPerCount = liFreq.QuadPart > 0 ? static_cast<double>(CLOCK_FRAMES_PER_SECOND) /
                                                  static_cast<double>(liFreq.QuadPart)
                                            : 0.0;
    QueryPerformanceCounter(&m_liLast);
}

namespace {

// The difference is converted exactly (long double holds 64 bits of mantissa here) and multiplied in
// at least double precision before the one rounding to float.
float FramesOf(int64_t nCounts, double dFramesPerCount) {
    return static_cast<float>(static_cast<long double>(nCounts) * static_cast<long double>(dFramesPerCount));
}

// Wrapping subtraction: a counter that jumps by more than half the range must not overflow.
int64_t CountsBetween(int64_t nOld, int64_t nNew) {
    return static_cast<int64_t>(static_cast<uint64_t>(nNew) - static_cast<uint64_t>(nOld));
}

}  // namespace

float FrameClock::Tick() {
    LARGE_INTEGER tmp;
    tmp.QuadPart = m_liLast.QuadPart;
    QueryPerformanceCounter(&tmp);
    LARGE_INTEGER old = m_liLast;
    m_liLast = tmp;
    return FramesOf(CountsBetween(old.QuadPart, tmp.QuadPart), m_dFramesPerCount);
}

float FrameClock::Peek() {
    LARGE_INTEGER tmp;
    tmp.QuadPart = m_liLast.QuadPart;
    QueryPerformanceCounter(&tmp);
    return FramesOf(CountsBetween(m_liLast.QuadPart, tmp.QuadPart), m_dFramesPerCount);
}
