// The unit helpers: decibels and gains to volumes, seconds and milliseconds to frames, at their
// rounding edges and limits.
#include "soundlib/sound_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(SoundUnitsTest, DecibelsRoundToTheNearestHundredthWithinTheVolumeRange) {
    const struct {
        double dB;
        LONG volume;
    } cases[] = {
        {0.0, 0},         {-1.0, -100},     {-6.0, -600},      {-0.004, 0},      {-0.005, -1},
        {-12.345, -1235}, {-99.994, -9999}, {-99.995, -10000}, {-100.0, -10000}, {-250.0, -10000},
        {3.0, 0},         {-INF, -10000},   {INF, 0},          {NaN, -10000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.volume, VolumeFromDecibels(c.dB)) << c.dB << " dB";
}

// A gain of 0.5 is 20 * log10(0.5) = -6.02 dB, hence -602. Zero and negative gains have no usable
// logarithm and are expected at -10000, as is NaN.
TEST(SoundUnitsTest, GainsAreTwentyLogTenDecibels) {
    const struct {
        double gain;
        LONG volume;
    } cases[] = {
        {1.0, 0},      {0.5, -602},    {0.1, -2000}, {0.01, -4000}, {0.00001, -10000}, {1e-9, -10000},
        {0.0, -10000}, {-0.5, -10000}, {2.0, 0},     {NaN, -10000}, {INF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.volume, VolumeFromGain(c.gain)) << "gain " << c.gain;
}

// 1/120 s is exactly half a frame and rounds up to 1. 1e9 s would be 6e10 frames, more than an int
// holds, so it stops at 2147483647; negative times and NaN give 0.
TEST(SoundUnitsTest, TimesRoundToWholeFramesOfASixtiethOfASecond) {
    const struct {
        double seconds;
        int frames;
    } cases[] = {
        {0.0, 0},  {3.0, 180}, {0.1, 6},          {1.0 / 120, 1},    {0.008, 0}, {0.5 / 60 - 1e-9, 0},
        {-1.0, 0}, {NaN, 0},   {INF, 2147483647}, {1e9, 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frames, FramesFromSeconds(c.seconds)) << c.seconds << " s";
    EXPECT_EQ(6, FramesFromMilliseconds(100.0));
    // 8 ms is 0.48 of a frame and 9 ms is 0.54, one on each side of the half.
    EXPECT_EQ(0, FramesFromMilliseconds(8.0));
    EXPECT_EQ(1, FramesFromMilliseconds(9.0));
    EXPECT_EQ(180, FramesFromMilliseconds(3000.0));
}

}  // namespace
