// FrameClock over the fake performance counter.
#include "soundlib/clock.h"

#include <gtest/gtest.h>

#include "testing/kernel/kernel_testing.h"

namespace {

// Drives FrameClock from a fake counter that the tests move by hand, so elapsed time can be
// checked exactly. The fixture installs the counter before a test builds its clock, because the
// interval starts at construction. Tick returns the frames of 1/60 s since the start and begins a
// new interval; Peek returns the same figure and leaves the start alone.
class FakeCounter : public ::testing::Test {
protected:
    void SetUp() override { kernel_test::InstallFakeCounter(10000000, 1000); }
};

TEST_F(FakeCounter, TenMegahertzAnd166667CountsGiveOneFrameAndABit) {
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(166667);
    // 166667 / 10000000 s * 60 = 1.000002, compared exactly so that lost precision shows.
    EXPECT_EQ(clock.Tick(), 1.000002f);
}

TEST_F(FakeCounter, OneSecondIsSixtyFrames) {
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(10000000);
    EXPECT_FLOAT_EQ(clock.Tick(), 60.0f);
}

TEST_F(FakeCounter, PeekLooksTickStartsTheNextIntervalAtTheSameReading) {
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(100000);
    float fFirst = clock.Peek();
    kernel_test::AdvanceFakeCounter(100000);
    float fSecond = clock.Peek();
    EXPECT_FLOAT_EQ(fFirst, 0.6f);
    EXPECT_FLOAT_EQ(fSecond, 1.2f) << "Peek must not start a new interval";
    EXPECT_EQ(clock.Tick(), fSecond);
    EXPECT_EQ(clock.Tick(), 0.0f) << "two Ticks in a row";
    kernel_test::AdvanceFakeCounter(50000);
    EXPECT_FLOAT_EQ(clock.Tick(), 0.3f) << "no time lost between intervals";
}

TEST_F(FakeCounter, ResetStartsANewIntervalAndRereadsTheFrequency) {
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(5000000);
    kernel_test::InstallFakeCounter(1000, 0);  // another rate, counter back at 0
    clock.Reset();
    kernel_test::AdvanceFakeCounter(500);
    // 500 counts at 1000 per second are half a second, 30 frames; the old rate would give 0.003.
    EXPECT_FLOAT_EQ(clock.Tick(), 30.0f);
}

TEST_F(FakeCounter, CounterGoingBackwardsGivesANegativeTime) {
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(-333334);
    EXPECT_FLOAT_EQ(clock.Tick(), -2.000004f);
    kernel_test::AdvanceFakeCounter(166667);
    // The backward Tick moved the start to the lower reading, so these 166667 counts stand alone.
    EXPECT_EQ(clock.Tick(), 1.000002f);
}

TEST_F(FakeCounter, ZeroFrequencyStandsStillInsteadOfGivingInfinities) {
    kernel_test::InstallFakeCounter(0, 0);
    FrameClock clock;
    kernel_test::AdvanceFakeCounter(12345);
    EXPECT_EQ(clock.Tick(), 0.0f);
}

TEST_F(FakeCounter, ExtremeJumpsDoNotOverflow) {
    kernel_test::InstallFakeCounter(1000000000, INT64_MIN + 1);
    FrameClock clock;
    kernel_test::SetFakeCounter(INT64_MAX);
    // INT64_MAX - (INT64_MIN + 1) is 2^64 - 2, which wraps to -2 counts: -2 / 1e9 * 60 = -1.2e-7.
    EXPECT_FLOAT_EQ(clock.Tick(), -1.2e-7f) << "the 64-bit difference wraps as the machine subtracts";
}

}  // namespace
