// Resampling: a buffer's rate to the output's, its frequency and its signal-to-noise ratio, reads
// that never pass the end of a buffer at any pitch, the loop seam, frames behind the cursor read
// only as they were played, and frequency changes.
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

class ResampleTest : public test_support::OfflineDeviceTest {
protected:
    // A tone of `hz` at `rate` in every channel, a whole number of cycles long.
    IDirectSoundBuffer* ToneBuffer(double hz, DWORD rate, DWORD frames, WORD channels) {
        return MakeFilledBuffer(test_support::Tone(frames, channels, hz, rate, 20000), channels, rate);
    }
};

// `frames` frames of 16-bit noise of about a quarter of full scale.
std::vector<int16_t> NoiseFrames(DWORD frames, WORD channels, uint32_t seed) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * channels);
    for (int16_t& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) / 4 - 8192);
    }
    return v;
}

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

// The mixer's filter is band-limited: a 1 kHz tone from 22050 Hz keeps 70 dB (measured 72.4, the
// start from silence included), from 48000 Hz 85 (88.2), at pitch 1.25 80 (83.8); 16-bit output
// itself allows about 93.
TEST_F(ResampleTest, ToneFrequencyAndSignalToNoise) {
    struct Case {
        const char* name;
        DWORD bufferRate, playRate;  // playRate 0: the buffer's own
        double toneHz, outHz, minSnrDb;
    };
    const Case cases[] = {
        {"22050 Hz buffer", 22050, 0, 1000, 1000, 70}, {"played at 44100", 22050, 44100, 1000, 2000, 90},
        {"48000 Hz buffer", 48000, 0, 1000, 1000, 85}, {"pitch 1.25", 44100, 55125, 1000, 1250, 80},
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

// On a float output nothing rounds a position to a phase of the filter: a high tone keeps as little
// distortion as a low one (a 15 kHz float tone at pitch 0.8 measured 96.7 dB, where rounding to 4096
// phases allowed 76), and a 16-bit file played well below the output's rate comes out at about its
// own quantization's floor (3 kHz in an 8 kHz file 105.9 dB, 75 before; 8 kHz in a 22050 Hz file
// 94.6 where its quantization allows 94.7, 91.6 before), the images above its Nyquist frequency far
// below that.
TEST_F(ResampleTest, HighTonesAndSlowFilesKeepTheirSignalToNoiseOnAFloatOutput) {
    struct Case {
        const char* name;
        DWORD bufferRate, playRate;
        double toneHz;
        bool s16;
        double minSnrDb;
    };
    const Case cases[] = {
        {"15 kHz float, pitch 0.8", 44100, 35280, 15000, false, 93},
        {"3 kHz in an 8 kHz 16-bit file", 8000, 8000, 3000, true, 100},
        {"8 kHz in a 22050 Hz 16-bit file", 22050, 22050, 8000, true, 93.5},
    };
    SetOutputFormat(test_support::PcmFormat(2, 44100, 32, true));
    constexpr DWORD kSettle = 4096, kMeasured = 16384;
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        for (WORD channels : {1, 2}) {
            for (const Case& c : cases) {
                const std::string name = std::string(c.name) + (channels == 2 ? " stereo " : " mono ") +
                                         test_support::MixKernelSetName(set);
                // One second: a whole number of cycles, so that the loop is seamless.
                std::vector<float> samples(static_cast<size_t>(c.bufferRate) * channels);
                for (size_t i = 0; i < samples.size(); ++i) {
                    const double v = 0.7 * std::sin(2 * M_PI * c.toneHz * static_cast<double>(i / channels) /
                                                    c.bufferRate);
                    samples[i] =
                        c.s16 ? static_cast<float>(std::lrint(v * 32767.0) / 32768.0) : static_cast<float>(v);
                }
                std::vector<int16_t> s16(samples.size());
                for (size_t i = 0; i < s16.size(); ++i)
                    s16[i] = static_cast<int16_t>(std::lrint(samples[i] * 32768.0f));
                const WAVEFORMATEX format =
                    test_support::PcmFormat(channels, c.bufferRate, c.s16 ? 16 : 32, !c.s16);
                IDirectSoundBuffer* b =
                    c.s16 ? MakeFilledBuffer(format, s16.data(), static_cast<DWORD>(s16.size() * 2))
                          : MakeFilledBuffer(format, samples.data(), static_cast<DWORD>(samples.size() * 4));
                ASSERT_NE(nullptr, b) << name;
                ASSERT_EQ(DS_OK, b->SetFrequency(c.playRate));
                ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
                std::vector<float> out(2 * (kSettle + kMeasured));
                dsound_test::Render(m_pDS, out.data(), kSettle + kMeasured);
                std::vector<double> x(kMeasured);
                for (DWORD i = 0; i < kMeasured; ++i) x[i] = out[2 * (kSettle + i)];
                const double outHz = c.toneHz * c.playRate / c.bufferRate;
                const double snr = SnrDb(x, outHz, 44100);
                EXPECT_GT(snr, c.minSnrDb) << name;
                RecordProperty(name, std::to_string(snr));
                Release(b);
                std::vector<float> tail(2 * 512);
                dsound_test::Render(m_pDS, tail.data(), 512);  // the stop tail of the release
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

// A looping buffer is heard as if it went on: across its seam the resampler reads the frames from
// frame 0 on ahead of the cursor and the last frames of the buffer behind it, exactly as it reads a
// buffer that holds the same frames again and again.
TEST_F(ResampleTest, TheLoopSeamSoundsAsTheSameFramesWrittenOut) {
    const DWORD rates[] = {11025, 30001, 44100 + 7, 55125, 100000};
    constexpr DWORD kLoopFrames = 40, kRepeats = 200;
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        for (WORD channels : {1, 2}) {
            const std::vector<int16_t> loop = NoiseFrames(kLoopFrames, channels, 17 + channels);
            std::vector<int16_t> long_;
            for (DWORD k = 0; k < kRepeats; ++k) long_.insert(long_.end(), loop.begin(), loop.end());
            IDirectSoundBuffer* looped = MakeFilledBuffer(loop, channels);
            IDirectSoundBuffer* written = MakeFilledBuffer(long_, channels);
            for (DWORD rate : rates) {
                const std::string name = std::to_string(rate) + " Hz, channels " + std::to_string(channels) +
                                         " " + test_support::MixKernelSetName(set);
                auto render = [&](IDirectSoundBuffer* b, DWORD flags) {
                    EXPECT_EQ(DS_OK, b->SetFrequency(rate));
                    EXPECT_EQ(DS_OK, b->SetCurrentPosition(0));
                    EXPECT_EQ(DS_OK, b->Play(0, 0, flags));
                    std::vector<int16_t> out =
                        Render(3 * 512);  // whole periods: the next play starts a period
                    EXPECT_EQ(DS_OK, b->Stop());
                    Render(512);
                    return out;
                };
                const std::vector<int16_t> a = render(looped, DSBPLAY_LOOPING);
                const std::vector<int16_t> b = render(written, 0);
                // As far as the written-out frames last, less the filter's reach ahead of the cursor.
                const size_t frames =
                    std::min<size_t>(3 * 512, (kLoopFrames * kRepeats - 300) * 44100 / rate);
                for (size_t i = 0; i < 2 * frames; ++i) ASSERT_EQ(b[i], a[i]) << name << " sample " << i;
                ASSERT_NE(std::vector<int16_t>(a.size()), a) << name;  // it was heard
            }
            Release(looped);
            Release(written);
        }
    }
}

// The resampler reads behind the cursor only from the frames it played: a stream refills the
// segment the cursor has just left, and what it writes there is not heard. Played straight at first
// and resampled after a frequency change, or resampled all along, the output is the same as that of
// a twin buffer whose played frames were left alone.
TEST_F(ResampleTest, FramesRewrittenBehindTheCursorAreNotHeard) {
    struct Case {
        const char* name;
        DWORD before, after;  // frequencies
    };
    const Case cases[] = {
        {"straight, then pitch 1.25", 44100, 55125},  {"straight, then pitch 0.8", 44100, 35280},
        {"pitch 0.8 throughout", 35280, 35280},       {"pitch 1.25, then 3", 55125, 132300},
        {"a 22050 Hz rate throughout", 22050, 22050},
    };
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + " " + test_support::MixKernelSetName(set);
            const std::vector<int16_t> data = NoiseFrames(44100, 2, 99);
            IDirectSoundBuffer* rewritten = MakeFilledBuffer(data);
            IDirectSoundBuffer* twin = MakeFilledBuffer(data);
            for (IDirectSoundBuffer* b : {rewritten, twin}) {
                ASSERT_EQ(DS_OK, b->SetFrequency(c.before));
                ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
            }
            Render(3 * 512);
            for (IDirectSoundBuffer* b : {rewritten, twin}) ASSERT_EQ(DS_OK, b->Stop());
            Render(512);  // the stop tails; the positions stay
            DWORD play = 0;
            ASSERT_EQ(DS_OK, rewritten->GetCurrentPosition(&play, nullptr));
            const DWORD bytes = 4 * 200;  // the 200 frames just left
            void* p = nullptr;
            DWORD n = 0;
            ASSERT_EQ(DS_OK, rewritten->Lock(play - bytes, bytes, &p, &n, nullptr, nullptr, 0));
            std::vector<int16_t> loud(n / 2, 30000);
            std::memcpy(p, loud.data(), n);
            ASSERT_EQ(DS_OK, rewritten->Unlock(p, n, nullptr, 0));
            // Each twin plays on alone from where it stopped.
            auto alone = [&](IDirectSoundBuffer* b) {
                EXPECT_EQ(DS_OK, b->SetFrequency(c.after));
                EXPECT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
                std::vector<int16_t> out = Render(512);
                EXPECT_EQ(DS_OK, b->Stop());
                Render(512);
                return out;
            };
            const std::vector<int16_t> a = alone(rewritten);
            const std::vector<int16_t> b = alone(twin);
            ASSERT_NE(std::vector<int16_t>(a.size()), a) << name;
            EXPECT_EQ(a, b) << name;
            Release(rewritten);
            Release(twin);
            Render(512);
        }
    }
}

// A frequency change is heard from the next period on, with no step in the wave: a 1 kHz tone
// goes to 1.25 kHz and back without a sample-to-sample change larger than the faster tone's.
TEST_F(ResampleTest, AFrequencyChangeTakesEffectAtOnceWithoutAClick) {
    for (dsound_test::MixKernelSet set : dsound_test::MixKernelSets()) {
        ASSERT_TRUE(dsound_test::UseMixKernels(m_pDS, set));
        IDirectSoundBuffer* b = ToneBuffer(1000, 44100, 44100, 2);
        ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
        std::vector<int16_t> out = Render(4 * 512);
        for (DWORD hz : {DWORD{55125}, DWORD{44100}, DWORD{35280}, DWORD{44100}}) {
            ASSERT_EQ(DS_OK, b->SetFrequency(hz));
            const std::vector<int16_t> next = Render(4 * 512);
            // The new tone from the first period on.
            EXPECT_NEAR(1000.0 * hz / 44100,
                        FrequencyHz(Left(std::vector<int16_t>(next.begin(), next.begin() + 1024)), 44100), 15)
                << hz << " " << test_support::MixKernelSetName(set);
            out.insert(out.end(), next.begin(), next.end());
        }
        const double largest = 20000 * 2 * M_PI * 1250 / 44100;  // the faster tone's steepest step
        for (size_t i = 1; i < out.size() / 2; ++i)
            ASSERT_LE(std::abs(out[2 * i] - out[2 * (i - 1)]), largest * 1.02)
                << "frame " << i << " " << test_support::MixKernelSetName(set);
        Release(b);
        Render(512);
    }
}

}  // namespace
