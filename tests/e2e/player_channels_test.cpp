// The real bexaro-play against a private audio server, with files the mixer resamples or mixes
// down: a six-channel file is heard with each channel on its speaker's side at its gain (front left
// and right at the layout's scale, centre on both and the back channels on their side 3 dB below it,
// the low-frequency channel not at all), and 16-bit files at 8 kHz and 22.05 kHz leave no image above -70
// dBc.
#include <cmath>

#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

constexpr double kToneAmplitude = 0.5;  // -6 dBFS

// `seconds` of a tone of `hz` at `rate`, with 5 ms raised-cosine ends.
std::vector<double> Tone(double hz, double rate, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    const double ramp = 0.005 * rate;
    std::vector<double> v(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double edge = std::min<double>(i, frames - 1 - i);
        const double gain = edge < ramp ? 0.5 - 0.5 * std::cos(SIG_PI * edge / ramp) : 1.0;
        v[i] = kToneAmplitude * gain * std::sin(2 * SIG_PI * hz * i / rate);
    }
    return v;
}

int16_t S16(double x) { return static_cast<int16_t>(std::lrint(x * 32767.0)); }

// The amplitude of the least-squares sine at `hz` in the left channel over [frame, frame + frames).
double Amplitude(const Recording& r, size_t frame, size_t frames, double hz) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double w = 2 * SIG_PI * hz * static_cast<double>(i) / SIG_RATE;
        const double s = std::sin(w), c = std::cos(w), x = r.Left(frame + i) / 32768.0;
        ss += s * s, cc += c * c, sc += s * c, xs += x * s, xc += x * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det);
}

// Plays `file` from `folder` to its end and gives the recording from the moment it is heard.
std::optional<Recording> PlayAndRecord(e2e::AudioServer& audio, const std::string& folder,
                                       const std::string& file, double seconds, size_t* onset) {
    e2e::Recorder recorder(audio);
    if (!recorder.WaitConnected()) return std::nullopt;
    Player player({file}, e2e::AudioEnv(audio), folder);
    EXPECT_EQ(RunToEnd(player), 0) << player.Stderr();
    const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
    Recording both = r;  // the onset on whichever side is heard first
    for (size_t i = 0; i < both.Frames(); ++i)
        both.samples[2 * i] =
            static_cast<int16_t>(std::max(std::abs(int{r.Left(i)}), std::abs(int{r.Right(i)})));
    const auto found = FindOnset(both, 0, both.Frames(), SIG_ONSET_DB);
    if (!found || *found + FramesOf(seconds) > r.Frames()) return std::nullopt;
    *onset = *found;
    return r;
}

TEST(PlayerChannelsTest, ASixChannelFileIsHeardWithEachChannelOnItsSpeakersSide) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-play-channels");
    // 5.1: each channel in turn carries the tone for 0.4 s, the others silent; each is measured over
    // its middle 0.2 s, so that a dropout under load (which delays all that follows) moves no
    // neighbour into the window.
    constexpr double kSegment = 0.4;
    const std::vector<double> tone = Tone(1000, SIG_RATE, kSegment);
    std::vector<int16_t> samples;
    for (int channel = 0; channel < 6; ++channel)
        for (double x : tone)
            for (int c = 0; c < 6; ++c) samples.push_back(c == channel ? S16(x) : 0);
    WriteBytes(dir.Path() + "/six.wav", wave_test::PcmWave(6, SIG_RATE, 16, wave_test::Samples16(samples)));
    size_t onset = 0;
    const std::optional<Recording> r = PlayAndRecord(audio, dir.Path(), "six.wav", 6 * kSegment, &onset);
    ASSERT_TRUE(r) << "not heard, or cut short";
    const double silent = -200;
    // 5.1 is scaled by 1 / (1 + 2 * 0.7071), so that full scale in every channel at once cannot clip.
    const double scaleDb = 20 * std::log10(1 / (1 + 2 * std::sqrt(0.5)));
    struct Channel {
        const char* name;
        double leftDb, rightDb;  // against the tone in the file
    } channels[] = {
        {"front left", scaleDb, silent},
        {"front right", silent, scaleDb},
        {"front centre", scaleDb - 3, scaleDb - 3},
        {"low frequency", silent, silent},
        {"back left", scaleDb - 3, silent},
        {"back right", silent, scaleDb - 3},
    };
    const double toneDb = FullScaleRmsDb(kToneAmplitude);
    for (int k = 0; k < 6; ++k) {
        const Channel& c = channels[k];
        const size_t from = onset + FramesOf(k * kSegment + 0.1), frames = FramesOf(kSegment - 0.2);
        const double left = LevelDb(*r, from, frames) - toneDb,
                     right = RightLevelDb(*r, from, frames) - toneDb;
        RecordProperty(std::string(c.name) + " left dB", std::to_string(left));
        RecordProperty(std::string(c.name) + " right dB", std::to_string(right));
        if (c.leftDb == silent)
            EXPECT_LT(left, -60) << c.name;
        else
            EXPECT_NEAR(c.leftDb, left, 1.0) << c.name;
        if (c.rightDb == silent)
            EXPECT_LT(right, -60) << c.name;
        else
            EXPECT_NEAR(c.rightDb, right, 1.0) << c.name;
    }
}

TEST(PlayerChannelsTest, FilesAtLowRatesLeaveNoImageAbove70dBc) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-play-images");
    struct Case {
        const char* file;
        double rate, hz;
    } cases[] = {
        {"8k.wav", 8000, 3000},    // its image at 5 kHz
        {"22k.wav", 22050, 8000},  // at 14.05 kHz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<int16_t> samples;
        for (double x : Tone(c.hz, c.rate, 0.6)) {
            samples.push_back(S16(x));
            samples.push_back(S16(x));
        }
        WriteBytes(dir.Path() + "/" + c.file,
                   wave_test::PcmWave(2, static_cast<DWORD>(c.rate), 16, wave_test::Samples16(samples)));
        size_t onset = 0;
        const std::optional<Recording> r = PlayAndRecord(audio, dir.Path(), c.file, 0.6, &onset);
        ASSERT_TRUE(r) << "not heard, or cut short";
        const size_t from = onset + FramesOf(0.1), frames = FramesOf(0.4);
        const double tone = Amplitude(*r, from, frames, c.hz);
        const double image = Amplitude(*r, from, frames, c.rate - c.hz);
        const double imageDbc = 20 * std::log10(std::max(image, 1e-9) / tone);
        RecordProperty(std::string(c.file) + " image dBc", std::to_string(imageDbc));
        EXPECT_NEAR(20 * std::log10(tone / kToneAmplitude), 0.0, 0.5) << "the tone itself";
        EXPECT_LT(imageDbc, -70);
    }
}

}  // namespace
}  // namespace player_e2e
