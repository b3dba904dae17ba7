// How much sound each real program keeps queued in the audio server, by the server's own account of
// its playing client (pactl's "Buffer Latency"): the demo asks for a small device buffer, so a key is
// heard at once; bexaro-play for a large one, so that it wakes seldom.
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
// The demo's default buffer is 512 frames (11.6 ms at 44100 Hz); twice that would show here.
constexpr double DEMO_MOST_QUEUED_MS = 14.0;
// The player asks for 200 ms; the server keeps it well above the demo's.
constexpr double PLAYER_LEAST_QUEUED_MS = 60.0;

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
    e2e::TempDir dir("bexaro-latency-e2e");
    WriteBytes(dir.Path() + "/tone.wav", ToneWave(3.0));
    Player player({"tone.wav"}, e2e::AudioEnv(audio), dir.Path());
    ASSERT_TRUE(WaitOutputConnected(audio));
    const double dPlayerMs = MostQueuedMs(audio, LOOKS);
    std::printf("bexaro-play: at most %.1f ms queued\n", dPlayerMs);
    EXPECT_GE(dPlayerMs, PLAYER_LEAST_QUEUED_MS);
    EXPECT_EQ(RunToEnd(player), 0);
}

}  // namespace
}  // namespace player_e2e
