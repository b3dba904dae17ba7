// Buffers of 3 to 8 channels: each channel reaches the output's pair with its speaker's gains (the
// channel mask of an extensible format, or the usual order of a plain one) scaled so that full scale
// in every channel never clips, at the output's rate and resampled, and pan then balances the pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

constexpr float kMinus3Db = 0.70710678f;

WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD mask) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = test_support::PcmFormat(channels, 44100, 16);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = 16;
    x.dwChannelMask = mask;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return x;
}

class DownmixTest : public test_support::OfflineDeviceTest {
protected:
    void SetUp() override {
        OfflineDeviceTest::SetUp();
        SetOutputFormat(test_support::PcmFormat(2, 44100, 32, true));
    }
    // `frames` float frames of the mix.
    std::vector<float> RenderFloat(DWORD frames) {
        std::vector<float> out(2 * frames);
        dsound_test::Render(m_pDS, out.data(), frames);
        return out;
    }
};

struct Layout {
    const char* name;
    WAVEFORMATEXTENSIBLE format;  // plain ones in its first member, with cbSize 0
    float scale;                  // of the whole mix: one over the louder side's sum of gains
    float left[8], right[8];      // per channel, before the scale
};

WAVEFORMATEXTENSIBLE Plain(WORD channels) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = test_support::PcmFormat(channels, 44100, 16);
    return x;
}

// Each layout with the documented gains (docs/mixer.md).
const std::vector<Layout>& Layouts() {
    const float h = kMinus3Db;
    const float front = 0.58578644f;     // 1 / (1 + h): front left or right and one more at -3 dB
    const float surround = 0.41421356f;  // 1 / (1 + 2h)
    const float seven = 0.32037724f;     // 1 / (1 + 3h)
    static const std::vector<Layout> layouts = {
        {"3 channels: front left, right, centre", Plain(3), front, {1, 0, h}, {0, 1, h}},
        {"4 channels: quad", Plain(4), front, {1, 0, h, 0}, {0, 1, 0, h}},
        {"5 channels", Plain(5), surround, {1, 0, h, h, 0}, {0, 1, h, 0, h}},
        {"6 channels: 5.1, no low frequency", Plain(6), surround, {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},
        {"7 channels: 6.1", Plain(7), seven, {1, 0, h, 0, h, h, 0}, {0, 1, h, 0, h, 0, h}},
        {"8 channels: 7.1", Plain(8), seven, {1, 0, h, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h, 0, h}},
        {"extensible 5.1 with side channels",
         Extensible(6, 0x60F),
         surround,
         {1, 0, h, 0, h, 0},
         {0, 1, h, 0, 0, h}},
        {"extensible front and back centre", Extensible(4, 0x107), surround, {1, 0, h, h}, {0, 1, h, h}},
        {"extensible, one channel with no speaker", Extensible(3, 0x3), 1.0f, {1, 0, 0}, {0, 1, 0}},
        {"extensible without a mask: the usual order",
         Extensible(6, 0),
         surround,
         {1, 0, h, 0, h, 0},
         {0, 1, h, 0, 0, h}},
        {"extensible top channels", Extensible(3, 0x800 | 0x1000 | 0x4000), h, {h, h, 0}, {h, 0, h}},
    };
    return layouts;
}

TEST_F(DownmixTest, EachChannelReachesThePairWithItsSpeakersGains) {
    constexpr DWORD kFrames = 2048;
    constexpr int16_t kLevel = 16384;  // a half, exactly
    for (const Layout& c : Layouts()) {
        const WORD channels = c.format.Format.nChannels;
        for (WORD on = 0; on < channels; ++on) {
            const std::string name = std::string(c.name) + ", channel " + std::to_string(on);
            std::vector<int16_t> samples(static_cast<size_t>(kFrames) * channels, 0);
            for (DWORD i = 0; i < kFrames; ++i) samples[i * channels + on] = kLevel;
            IDirectSoundBuffer* b =
                MakeFilledBuffer(c.format.Format, samples.data(), static_cast<DWORD>(samples.size() * 2));
            ASSERT_NE(nullptr, b) << name;
            for (DWORD frequency : {DWORD{44100}, DWORD{55125}}) {
                ASSERT_EQ(DS_OK, b->SetFrequency(frequency));
                ASSERT_EQ(DS_OK, b->SetCurrentPosition(0));
                ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
                const std::vector<float> out = RenderFloat(1024);
                ASSERT_EQ(DS_OK, b->Stop());
                RenderFloat(512);
                // Straight: exactly the sample times its gain from the first frame. Resampled, a
                // constant stays exactly constant once the filter has left the silence before it.
                const DWORD from = frequency == 44100 ? 0 : 100;
                for (DWORD i = from; i < 1024; ++i) {
                    ASSERT_NEAR(0.5f * c.scale * c.left[on], out[2 * i], 1e-6f)
                        << name << " at " << frequency << " frame " << i;
                    ASSERT_NEAR(0.5f * c.scale * c.right[on], out[2 * i + 1], 1e-6f)
                        << name << " at " << frequency << " frame " << i;
                }
            }
            Release(b);
        }
    }
}

// Full scale in every channel at once, in phase (a full-scale sine in 16 bits and in float): the
// pair follows the source exactly at the layout's summed gains, never above full scale, so nothing
// is clipped; the louder side reaches full scale.
TEST_F(DownmixTest, FullScaleInEveryChannelNeverClips) {
    constexpr DWORD kFrames = 1024;
    for (const Layout& c : Layouts()) {
        const WORD channels = c.format.Format.nChannels;
        float sumL = 0.0f, sumR = 0.0f;
        for (WORD ch = 0; ch < channels; ++ch) sumL += c.scale * c.left[ch], sumR += c.scale * c.right[ch];
        for (const bool isFloat : {false, true}) {
            const std::string name = std::string(c.name) + (isFloat ? ", float" : ", 16-bit");
            WAVEFORMATEXTENSIBLE format = c.format;
            const WORD bits = isFloat ? 32 : 16;
            format.Format.wBitsPerSample = bits;
            format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
            format.Format.nAvgBytesPerSec = 44100 * format.Format.nBlockAlign;
            if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
                format.Samples.wValidBitsPerSample = bits;
                if (isFloat) format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
            } else if (isFloat) {
                format.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
            }
            std::vector<float> source(kFrames);
            std::vector<uint8_t> bytes(static_cast<size_t>(kFrames) * format.Format.nBlockAlign);
            for (DWORD i = 0; i < kFrames; ++i) {
                const double s = std::sin(2.0 * M_PI * i / 64.0);
                const int16_t s16 =
                    static_cast<int16_t>(s >= 0 ? std::lrint(s * 32767) : std::lrint(s * 32768));
                source[i] = isFloat ? static_cast<float>(s) : s16 / 32768.0f;
                for (WORD ch = 0; ch < channels; ++ch) {
                    uint8_t* at = bytes.data() + (static_cast<size_t>(i) * channels + ch) * (bits / 8);
                    if (isFloat)
                        std::memcpy(at, &source[i], 4);
                    else
                        std::memcpy(at, &s16, 2);
                }
            }
            IDirectSoundBuffer* b =
                MakeFilledBuffer(format.Format, bytes.data(), static_cast<DWORD>(bytes.size()));
            ASSERT_NE(nullptr, b) << name;
            ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
            const std::vector<float> out = RenderFloat(kFrames);
            float peak = 0.0f;
            for (DWORD i = 0; i < kFrames; ++i) {
                ASSERT_NEAR(sumL * source[i], out[2 * i], 2e-6f) << name << " frame " << i;
                ASSERT_NEAR(sumR * source[i], out[2 * i + 1], 2e-6f) << name << " frame " << i;
                ASSERT_LE(std::fabs(out[2 * i]), 1.0f) << name << " frame " << i;
                ASSERT_LE(std::fabs(out[2 * i + 1]), 1.0f) << name << " frame " << i;
                peak = std::max({peak, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
            }
            EXPECT_NEAR(1.0f, peak, 1e-4f) << name;
            Release(b);
        }
    }
}

TEST_F(DownmixTest, PanBalancesTheMixedDownPairAndVolumeScalesIt) {
    // Front centre alone: both sides at -3 dB, then the pan's and the volume's attenuation, in 5.1's
    // scale.
    struct Case {
        LONG volume, pan;
        float left, right;
    };
    const float h = 0.5f * kMinus3Db * 0.41421356f;
    const Case cases[] = {
        {0, 0, h, h},     {0, -2000, h, h * 0.1f}, {0, 2000, h * 0.1f, h}, {-2000, 0, h * 0.1f, h * 0.1f},
        {0, 10000, 0, h},
    };
    constexpr DWORD kFrames = 2048;
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * 6, 0);
    for (DWORD i = 0; i < kFrames; ++i) samples[i * 6 + 2] = 16384;
    IDirectSoundBuffer* b = MakeFilledBuffer(test_support::PcmFormat(6, 44100, 16), samples.data(),
                                             static_cast<DWORD>(samples.size() * 2));
    for (const Case& c : cases) {
        ASSERT_EQ(DS_OK, b->SetVolume(c.volume));
        ASSERT_EQ(DS_OK, b->SetPan(c.pan));
        ASSERT_EQ(DS_OK, b->SetCurrentPosition(0));
        ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
        const std::vector<float> out = RenderFloat(1024);
        ASSERT_EQ(DS_OK, b->Stop());
        RenderFloat(512);
        ASSERT_NEAR(c.left, out[2 * 1000], 1e-6f) << c.volume << " " << c.pan;
        ASSERT_NEAR(c.right, out[2 * 1000 + 1], 1e-6f) << c.volume << " " << c.pan;
    }
}

// The primary buffer's format (the output's) stays mono or stereo: the others are mixed down to it.
TEST_F(DownmixTest, TheOutputItselfTakesNoMoreThanTwoChannels) {
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, m_pDS->CreateSoundBuffer(&desc, &primary, nullptr));
    const WAVEFORMATEXTENSIBLE six = Extensible(6, 0x3F);
    EXPECT_EQ(DSERR_BADFORMAT, primary->SetFormat(&six.Format));
    const WAVEFORMATEX four = test_support::PcmFormat(4, 44100, 16);
    EXPECT_EQ(DSERR_BADFORMAT, primary->SetFormat(&four));
    primary->Release();
}

}  // namespace
