// Buffers of 3 to 8 channels: each channel reaches the output's pair with its speaker's gains (the
// channel mask of an extensible format, or the usual order of a plain one), at the output's rate
// and resampled, and pan then balances the pair.
#include <gtest/gtest.h>

#include <cmath>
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

TEST_F(DownmixTest, EachChannelReachesThePairWithItsSpeakersGains) {
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;  // plain ones in its first member, with cbSize 0
        float left[8], right[8];      // per channel
    };
    auto plain = [](WORD channels) {
        WAVEFORMATEXTENSIBLE x{};
        x.Format = test_support::PcmFormat(channels, 44100, 16);
        return x;
    };
    const float h = kMinus3Db;
    const Case cases[] = {
        {"3 channels: front left, right, centre", plain(3), {1, 0, h}, {0, 1, h}},
        {"4 channels: quad", plain(4), {1, 0, h, 0}, {0, 1, 0, h}},
        {"5 channels", plain(5), {1, 0, h, h, 0}, {0, 1, h, 0, h}},
        {"6 channels: 5.1, no low frequency", plain(6), {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},
        {"7 channels: 6.1", plain(7), {1, 0, h, 0, h, h, 0}, {0, 1, h, 0, h, 0, h}},
        {"8 channels: 7.1", plain(8), {1, 0, h, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h, 0, h}},
        {"extensible 5.1 with side channels", Extensible(6, 0x60F), {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},
        {"extensible front and back centre", Extensible(4, 0x107), {1, 0, h, h}, {0, 1, h, h}},
        {"extensible, one channel with no speaker", Extensible(3, 0x3), {1, 0, 0}, {0, 1, 0}},
        {"extensible without a mask: the usual order", Extensible(6, 0), {1, 0, h, 0, h, 0}, {0, 1, h, 0, 0, h}},
        {"extensible top channels", Extensible(3, 0x800 | 0x1000 | 0x4000), {h, h, 0}, {h, 0, h}},
    };
    constexpr DWORD kFrames = 2048;
    constexpr int16_t kLevel = 16384;  // a half, exactly
    for (const Case& c : cases) {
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
                    ASSERT_NEAR(0.5f * c.left[on], out[2 * i], 1e-6f) << name << " at " << frequency << " frame " << i;
                    ASSERT_NEAR(0.5f * c.right[on], out[2 * i + 1], 1e-6f) << name << " at " << frequency << " frame " << i;
                }
            }
            Release(b);
        }
    }
}

TEST_F(DownmixTest, PanBalancesTheMixedDownPairAndVolumeScalesIt) {
    // Front centre alone: both sides at -3 dB, then the pan's and the volume's attenuation.
    struct Case {
        LONG volume, pan;
        float left, right;
    };
    const float h = 0.5f * kMinus3Db;
    const Case cases[] = {
        {0, 0, h, h},
        {0, -2000, h, h * 0.1f},
        {0, 2000, h * 0.1f, h},
        {-2000, 0, h * 0.1f, h * 0.1f},
        {0, 10000, 0, h},
    };
    constexpr DWORD kFrames = 2048;
    std::vector<int16_t> samples(static_cast<size_t>(kFrames) * 6, 0);
    for (DWORD i = 0; i < kFrames; ++i) samples[i * 6 + 2] = 16384;
    IDirectSoundBuffer* b =
        MakeFilledBuffer(test_support::PcmFormat(6, 44100, 16), samples.data(), static_cast<DWORD>(samples.size() * 2));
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
