// How much sound each real program keeps queued in the audio server, by the server's own account of
// its playing client (pactl's "Buffer Latency"): the demo asks for a small device buffer, so a key is
// heard at once; bexaro-play for a large one, so that it wakes seldom, and its fade-in is still heard
// as a glide, not in steps of that buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

// The most sound queued for any playing client over `samples` looks, in milliseconds.
double MostQueuedMs(const e2e::AudioServer& audio, int samples) {
    double dMost = 0.0;
    for (int i = 0; i < samples; ++i) {
        std::istringstream list(audio.Pactl({"list", "sink-inputs"}).out);
        std::string line;
        while (std::getline(list, line)) {
            const std::string key = "Buffer Latency: ";
            const size_t at = line.find(key);
            if (at != std::string::npos) dMost = std::max(dMost, std::stod(line.substr(at + key.size())) / 1000.0);
        }
    }
    return dMost;
}

constexpr int LOOKS = 30;
// The demo's default buffer is 1024 frames (23 ms at 44100 Hz).
constexpr double DEMO_MOST_QUEUED_MS = 30.0;
// The player asks for 200 ms; the server keeps it well above the demo's.
constexpr double PLAYER_LEAST_QUEUED_MS = 60.0;
// The player's fade-in, judged in windows of 10 ms from where it passes -60 dBFS.
constexpr double FADE_FLOOR_DB = -60.0;
const size_t FADE_WINDOW = FramesOf(0.010);
constexpr double FADE_MOST_RISE_DB = 8.0;

TEST(OutputLatencyTest, TheDemoQueuesLittleSoundAndThePlayerMuch) {
    {
        e2e::Session s;
        InstallSounds(s.program, SoundSetup{});
        ASSERT_TRUE(s.StartAll()) << s.program.Stderr();
        ASSERT_TRUE(WaitOutputConnected(s.audio));
        const double dDemoMs = MostQueuedMs(s.audio, LOOKS);
        std::printf("the demo: at most %.1f ms queued\n", dDemoMs);
        EXPECT_GT(dDemoMs, 0.0) << "no playing client seen";
        EXPECT_LE(dDemoMs, DEMO_MOST_QUEUED_MS);
        s.client->SendDeleteWindow(s.window);
        EXPECT_EQ(s.program.WaitExit(), std::optional<int>(0));
    }
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::Recorder recorder(audio);
    ASSERT_TRUE(recorder.WaitConnected());
    e2e::TempDir dir("bexaro-latency-e2e");
    WriteBytes(dir.Path() + "/tone.wav", ToneWave(2.5));
    Player player({"--fade-in", "1", "tone.wav"}, e2e::AudioEnv(audio), dir.Path());
    ASSERT_TRUE(WaitOutputConnected(audio));
    const double dPlayerMs = MostQueuedMs(audio, LOOKS);
    std::printf("bexaro-play: at most %.1f ms queued\n", dPlayerMs);
    EXPECT_GE(dPlayerMs, PLAYER_LEAST_QUEUED_MS);
    ASSERT_EQ(RunToEnd(player), 0);

    // The fade rises 100 dB a second: about 1 dB a window of 10 ms. Gains that jumped once a buffer
    // would rise 20 dB at once.
    const Recording r = recorder.Read();
    const auto rising = FindOnset(r, 0, r.Frames(), FADE_FLOOR_DB);
    ASSERT_TRUE(rising) << "nothing heard";
    const double dToneDb = FullScaleRmsDb(SIG_TONE_AMPLITUDE);
    double dLargestRise = 0.0;
    size_t nWindows = 0;
    for (size_t at = *rising; at + 2 * FADE_WINDOW < r.Frames(); at += FADE_WINDOW, ++nWindows) {
        const double dNow = LevelDb(r, at, FADE_WINDOW);
        if (dNow > dToneDb - 3.0) break;  // the fade's end
        dLargestRise = std::max(dLargestRise, LevelDb(r, at + FADE_WINDOW, FADE_WINDOW) - dNow);
    }
    std::printf("bexaro-play's fade-in: at most %.1f dB up from one 10 ms window to the next\n", dLargestRise);
    EXPECT_GE(nWindows, FramesOf(0.3) / FADE_WINDOW) << "the fade-in was too short to judge";
    EXPECT_LE(dLargestRise, FADE_MOST_RISE_DB);
}

}  // namespace
}  // namespace player_e2e
