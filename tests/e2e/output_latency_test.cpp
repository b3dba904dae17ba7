// How much sound each real program keeps queued in the audio server, by the server's own account of
// its playing client (pactl's "Buffer Latency", with the "Sink Latency" it holds ahead of that, the
// sum being the latency a client asks for): the demo keeps little, so a key is heard at once,
// and more once it was held up long enough for the server to run dry; bexaro-play asks for a large
// buffer (from its first sound on), so that it wakes seldom, and its fade-in is still heard as a
// glide, not in steps of that buffer.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

// The most sound queued for any playing client over `samples` looks, in milliseconds: its buffer
// and the sink's part.
double MostQueuedMs(const e2e::AudioServer& audio, int samples) {
    double dMost = 0.0;
    for (int i = 0; i < samples; ++i) {
        std::istringstream list(audio.Pactl({"list", "sink-inputs"}).out);
        std::string line;
        double dBufferMs = 0.0;
        while (std::getline(list, line)) {
            const auto valueMs = [&](const std::string& key) {
                const size_t at = line.find(key);
                return at == std::string::npos ? -1.0 : std::stod(line.substr(at + key.size())) / 1000.0;
            };
            if (const double ms = valueMs("Buffer Latency: "); ms >= 0.0) dBufferMs = ms;
            if (const double ms = valueMs("Sink Latency: "); ms >= 0.0)
                dMost = std::max(dMost, dBufferMs + ms);
        }
    }
    return dMost;
}

constexpr int LOOKS = 30;
// The demo's output keeps 768 frames queued (17.4 ms at 44100 Hz) until the server runs dry, then a
// step of 256 frames (5.8 ms) more each time, up to 1536 frames (34.8 ms), with a note each time
// (which a busy machine may bring before the test looks). The server's figure may pass what the
// output keeps by a little.
constexpr double DEMO_KEPT_MS = 17.4;
constexpr double DEMO_LARGEST_KEPT_MS = 34.0;  // as the note gives it, in whole ms
constexpr double QUEUED_SLACK_MS = 1.0;

size_t GrowthNotes(const e2e::Program& program) {
    const std::vector<std::string> lines = program.StderrLines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), IsOutputGrowthNote));
}

// What the demo's output keeps queued by its own account: the default, or its last note's figure.
double KeptMs(const e2e::Program& program) {
    double dMs = DEMO_KEPT_MS;
    for (const std::string& line : program.StderrLines()) {
        const std::string key = "it keeps ";
        if (IsOutputGrowthNote(line)) dMs = std::stod(line.substr(line.find(key) + key.size()));
    }
    return dMs;
}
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
        const double dKeptMs = KeptMs(s.program);
        std::printf("the demo: at most %.1f ms queued, keeping %.1f ms\n", dDemoMs, dKeptMs);
        EXPECT_GT(dDemoMs, 0.0) << "no playing client seen";
        EXPECT_LE(dDemoMs, dKeptMs + QUEUED_SLACK_MS) << s.program.Stderr();
        if (dKeptMs >= DEMO_LARGEST_KEPT_MS) GTEST_SKIP() << "the output grew to its largest by itself";

        // Held up for 0.2 s, the demo leaves the server without sound: its output keeps a step more
        // queued from then on, and says so.
        const size_t nGrowthBefore = GrowthNotes(s.program);
        s.program.Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s.program.Signal(SIGCONT);
        EXPECT_TRUE(e2e::WaitUntil([&] { return GrowthNotes(s.program) > nGrowthBefore; }, 5.0))
            << s.program.Stderr();
        if (nGrowthBefore == 0) {
            EXPECT_TRUE(
                HasLine(s.program.StderrLines(),
                        "bexaro: the audio output ran short of sound; it keeps 23 ms queued from now on"))
                << s.program.Stderr();
        }
        // The server's figure peaks a few ms short of what the output keeps, and by how much varies
        // from look to look: it is looked at until it shows more than the most it showed before,
        // which a step of 5.8 ms passes by far.
        double dMostSeenMs = 0.0;
        e2e::WaitUntil(
            [&] {
                dMostSeenMs = std::max(dMostSeenMs, MostQueuedMs(s.audio, 1));
                return dMostSeenMs > dDemoMs + QUEUED_SLACK_MS;
            },
            5.0);
        const double dGrownMs = MostQueuedMs(s.audio, LOOKS);
        const double dGrownKeptMs = KeptMs(s.program);
        std::printf(
            "the demo, once the server ran dry: at most %.1f ms queued (%.1f ms seen first), keeping "
            "%.1f ms\n",
            dGrownMs, dMostSeenMs, dGrownKeptMs);
        EXPECT_GT(dGrownKeptMs, dKeptMs);
        EXPECT_GT(dMostSeenMs, dDemoMs + QUEUED_SLACK_MS) << "no more queued than before";
        EXPECT_LE(dGrownMs, dGrownKeptMs + QUEUED_SLACK_MS);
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
    // Its output starts with the default queue, so that the first sound is heard at once, and keeps
    // the 200 ms from that sound on.
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            const Recording heard = recorder.Read();
            return FindOnset(heard, 0, heard.Frames(), FADE_FLOOR_DB).has_value();
        },
        10.0))
        << "nothing heard";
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
    std::printf("bexaro-play's fade-in: at most %.1f dB up from one 10 ms window to the next\n",
                dLargestRise);
    EXPECT_GE(nWindows, FramesOf(0.3) / FADE_WINDOW) << "the fade-in was too short to judge";
    EXPECT_LE(dLargestRise, FADE_MOST_RISE_DB);
}

}  // namespace
}  // namespace player_e2e
