// A float wave file that holds NaN and infinities, streamed: a NaN plays as silence and an infinity
// as full scale of its sign at most; every other sample of the mix stays as it is.
#include <cstring>
#include <limits>
#include <vector>

#include "tests/soundlib/stream_sound_fixture.h"

namespace stream_test {
namespace {

TEST_F(StreamSoundTest, NanAndInfinitiesInAFloatFilePlayAsSilenceAndFullScaleAtMost) {
    constexpr DWORD kFrames = 3000;
    constexpr DWORD kNanFrom = 100, kNanCount = 44, kPlusInf = 1000, kMinusInf = 2000;
    std::vector<float> samples(2 * kFrames, 0.25f);
    for (DWORD f = kNanFrom; f < kNanFrom + kNanCount; ++f)
        samples[2 * f] = samples[2 * f + 1] = std::numeric_limits<float>::quiet_NaN();
    samples[2 * kPlusInf] = samples[2 * kPlusInf + 1] = std::numeric_limits<float>::infinity();
    samples[2 * kMinusInf] = samples[2 * kMinusInf + 1] = -std::numeric_limits<float>::infinity();
    wave_test::Bytes data(samples.size() * 4);
    std::memcpy(data.data(), samples.data(), data.size());
    WriteWave(wave_test::WaveBuilder()
                  .Fmt(wave_test::FormatExBytes(WAVE_FORMAT_IEEE_FLOAT, 2, RATE, 32, {}))
                  .Data(data)
                  .Build());
    StreamSound* p = MakeStream();
    ASSERT_EQ(S_OK, p->Create());
    ASSERT_EQ(S_OK, PlayPlain(p));
    const std::vector<int16_t> out = Render(Periods(kFrames), p);
    for (DWORD f = 0; f < kFrames; ++f) {
        const int16_t expected = f >= kNanFrom && f < kNanFrom + kNanCount ? 0
                                 : f == kPlusInf                           ? 32767
                                 : f == kMinusInf                          ? -32768
                                                                           : 8192;
        ASSERT_EQ(expected, out[2 * f]) << "frame " << f;
        ASSERT_EQ(expected, out[2 * f + 1]) << "frame " << f;
    }
    EXPECT_TRUE(Failures().empty());
}

}  // namespace
}  // namespace stream_test
