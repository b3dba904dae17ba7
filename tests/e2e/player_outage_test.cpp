// The real bexaro-play looping a stream while its audio server is killed and restarted several
// times (the demo's test takes it through more restarts): restart after restart it is heard where
// real time has brought it, and ends with 0.
#include <signal.h>

#include <memory>

#include "tests/e2e/outage_position.h"
#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

TEST(PlayerOutageTest, ALoopingStreamKeepsToRealTimeThroughSeveralRestarts) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::TempDir dir("bexaro-play-outage");
    const std::string strChirp = dir.Path() + "/chirp.wav";
    WriteBytes(strChirp, wave_test::PcmWave(2, SIG_RATE, 16, wave_test::Samples16(ChirpSamples())));
    auto recorder = std::make_unique<e2e::Recorder>(audio);
    ASSERT_TRUE(recorder->WaitConnected());
    Player player({"--loop", strChirp}, e2e::AudioEnv(audio), dir.Path());
    Recording r;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            r = recorder->Read();
            const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
            return onset && r.Frames() > *onset + FramesOf(0.5);
        },
        10.0))
        << "nothing heard:\n"
        << player.Stderr();
    CheckChirpKeepsToRealTimeThroughRestarts(
        audio, recorder, [&] { return player.StderrLines(); }, 2, 0.4);
    player.Signal(SIGINT);
    EXPECT_EQ(player.WaitExit(10.0), std::optional<int>(0)) << player.Stderr();
}

}  // namespace
}  // namespace player_e2e
