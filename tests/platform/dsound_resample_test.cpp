// Resampling: a buffer's rate to the output's, its frequency and its signal-to-noise ratio, and
// reads that never pass the end of a buffer at any pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_device_fixture.h"

namespace {

class ResampleTest : public test_support::OfflineDeviceTest {
protected:
    // A tone of `hz` at `rate` in every channel, a whole number of cycles long.
    IDirectSoundBuffer* ToneBuffer(double hz, DWORD rate, DWORD frames, WORD channels) {
        return MakeFilledBuffer(test_support::Tone(frames, channels, hz, rate, 20000), channels, rate);
    }
};

// The left channel of `out` as doubles.
std::vector<double> Left(const std::vector<int16_t>& out) {
    std::vector<double> v(out.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = out[2 * i];
    return v;
}

// Frequency from the first and last rising zero crossings (interpolated) and their count.
double FrequencyHz(const std::vector<double>& x, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            else
                ++count;
            last = t;
        }
    }
    return count > 0 ? count * rate / (last - first) : 0;
}

// Signal-to-noise ratio in dB: the least-squares sine at `hz` is the signal, the rest noise.
double SnrDb(const std::vector<double>& x, double hz, double rate) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double s = std::sin(2 * M_PI * hz * i / rate), c = std::cos(2 * M_PI * hz * i / rate);
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double fit = a * std::sin(2 * M_PI * hz * i / rate) + b * std::cos(2 * M_PI * hz * i / rate);
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(signal / noise);
}

// The mixer interpolates linearly: a 1 kHz tone from 22050 Hz keeps 45 dB (measured 45.9).
TEST_F(ResampleTest, ToneFrequencyAndSignalToNoise) {
    struct Case {
        const char* name;
        DWORD bufferRate, playRate;  // playRate 0: the buffer's own
        double toneHz, outHz, minSnrDb;
    };
    const Case cases[] = {
        {"22050 Hz buffer", 22050, 0, 1000, 1000, 45}, {"played at 44100", 22050, 44100, 1000, 2000, 90},
        {"48000 Hz buffer", 48000, 0, 1000, 1000, 63}, {"pitch 1.25", 44100, 55125, 1000, 1250, 60},
        {"same rate", 44100, 0, 1000, 1000, 90},
    };
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        for (WORD channels : {1, 2}) {
            for (const Case& c : cases) {
                const std::string name = std::string(c.name) + (channels == 2 ? " stereo " : " mono ") +
                                         test_support::MixKernelSetName(set);
                IDirectSoundBuffer* b =
                    ToneBuffer(c.toneHz, c.bufferRate, c.bufferRate, channels);  // 1000 cycles
                if (c.playRate != 0) {
                    ASSERT_EQ(DS_OK, b->SetFrequency(c.playRate));
                }
                ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
                const std::vector<double> x = Left(Render(512 * 64));
                EXPECT_NEAR(c.outHz, FrequencyHz(x, 44100), c.outHz * 1e-4) << name;
                const double snr = SnrDb(x, c.outHz, 44100);
                EXPECT_GT(snr, c.minSnrDb) << name;
                RecordProperty(name, std::to_string(snr));
                Release(b);
                Render(512);  // the stop tail of the release
            }
        }
    }
}

// Zero frames followed by loud bytes that are not a whole frame: any read past the last whole
// frame would be heard. In sanitizer builds the memory ends exactly at the declared size, so
// AddressSanitizer also sees any read past it.
TEST_F(ResampleTest, NoReadPastTheEndAtAnyPitch) {
    const DWORD rates[] = {100, 4410, 22050, 44099, 44100, 44101, 65537, 199999, 200000};
    struct Format {
        WAVEFORMATEX wfx;
        DWORD extra;  // bytes after the last whole frame
    };
    const Format formats[] = {
        {test_support::PcmFormat(2, 44100, 16), 2},       {test_support::PcmFormat(2, 44100, 16), 0},
        {test_support::PcmFormat(1, 44100, 8), 0},        {test_support::PcmFormat(2, 44100, 24), 5},
        {test_support::PcmFormat(1, 44100, 32, true), 3},
    };
    const DWORD frameCounts[] = {1, 2, 3, 777};
    for (const Format& f : formats) {
        for (DWORD frames : frameCounts) {
            const DWORD bytes = frames * f.wfx.nBlockAlign + f.extra;
            if (bytes < 4) continue;
            std::vector<uint8_t> data(bytes, f.wfx.wBitsPerSample == 8 ? 0x80 : 0);
            for (DWORD i = frames * f.wfx.nBlockAlign; i < bytes; ++i) data[i] = 0x7F;
            if (f.extra == 0) data.back() = 0x7F;  // no part frame: the last sample is loud instead
            IDirectSoundBuffer* b = MakeFilledBuffer(f.wfx, data.data(), bytes);
            for (DWORD rate : rates) {
                for (DWORD flags : {DWORD{0}, DWORD{DSBPLAY_LOOPING}}) {
                    ASSERT_EQ(DS_OK, b->SetFrequency(rate));
                    ASSERT_EQ(DS_OK, b->SetCurrentPosition((frames - 1) * f.wfx.nBlockAlign));
                    ASSERT_EQ(DS_OK, b->Play(0, 0, flags));
                    const std::vector<int16_t> out = Render(512);
                    ASSERT_EQ(DS_OK, b->Stop());
                    Render(512);
                    if (f.extra == 0) continue;  // only the sanitizer judges these
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_EQ(0, out[i]) << "bits " << f.wfx.wBitsPerSample << " frames " << frames
                                             << " rate " << rate << " flags " << flags << " at " << i;
                }
            }
            Release(b);
        }
    }
}

TEST_F(ResampleTest, InterpolationStaysBetweenNeighboursAcrossTheLoopSeam) {
    // Frames of 1000 and 3000 (right: -1000, -3000), looped at a quarter of the output rate: the
    // mix walks 1000, 1500, 2000, 2500, 3000, 2500, ... with the seam back to frame 0 too.
    const int16_t expected[] = {1000, 1500, 2000, 2500, 3000, 2500, 2000, 1500, 1000, 1500};
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        for (WORD channels : {1, 2}) {
            std::vector<int16_t> frames;
            for (int k = 0; k < 40; ++k) {  // long enough for the wide loops
                frames.push_back(k % 2 ? 3000 : 1000);
                if (channels == 2) frames.push_back(k % 2 ? -3000 : -1000);
            }
            IDirectSoundBuffer* b = MakeFilledBuffer(test_support::PcmFormat(channels, 44100, 16),
                                                     frames.data(), static_cast<DWORD>(frames.size() * 2));
            ASSERT_EQ(DS_OK, b->SetFrequency(11025));
            ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
            const std::vector<int16_t> out = Render(512);
            for (size_t i = 0; i < 400; ++i) {
                ASSERT_EQ(expected[i % 8], out[2 * i])
                    << i << " channels " << channels << " " << test_support::MixKernelSetName(set);
                ASSERT_EQ(channels == 2 ? -expected[i % 8] : expected[i % 8], out[2 * i + 1]) << i;
            }
            Release(b);
            Render(512);
        }
    }
}

}  // namespace
