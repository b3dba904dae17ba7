// The real bexaro-play looping a stream while its audio server is killed and restarted several
// times (the demo's test takes it through more restarts), or stalls: after each it is heard where
// real time has brought it, and ends with 0.
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/outage_position.h"
#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

// bexaro-play looping a chirp on a server of its own, heard by a recorder.
class PlayerOutageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio.Ok());
        const std::string strChirp = dir.Path() + "/chirp.wav";
        WriteBytes(strChirp, wave_test::PcmWave(2, SIG_RATE, 16, wave_test::Samples16(ChirpSamples())));
        recorder = std::make_unique<e2e::Recorder>(audio);
        ASSERT_TRUE(recorder->WaitConnected());
        player = std::make_unique<Player>(std::vector<std::string>{"--loop", strChirp}, e2e::AudioEnv(audio),
                                          dir.Path());
        Recording r;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                r = recorder->Read();
                const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
                return onset && r.Frames() > *onset + FramesOf(0.5);
            },
            10.0))
            << "nothing heard:\n"
            << player->Stderr();
    }
    // Ends the player as a user does; it exits with 0.
    void EndPlayer() {
        player->Signal(SIGINT);
        EXPECT_EQ(player->WaitExit(10.0), std::optional<int>(0)) << player->Stderr();
    }
    std::function<std::vector<std::string>()> PlayerStderr() {
        return [this] { return player->StderrLines(); };
    }

    e2e::AudioServer audio;
    e2e::TempDir dir{"bexaro-play-outage"};
    std::unique_ptr<e2e::Recorder> recorder;
    std::unique_ptr<Player> player;
};

// Restart after restart, then through stalls (the server stopped, its sink suspended), the stream
// is heard where real time has brought it; "lost" and "back" for a stall only when it is longer than
// the limit, "back" once the server asks again. One player for both, to keep the test short. By
// hand, other stalls: BEXARO_E2E_STALLS="stop:5.1,suspend:8".
TEST_F(PlayerOutageTest, ALoopingStreamKeepsToRealTimeThroughRestartsAndStalls) {
    CheckChirpKeepsToRealTimeThroughRestarts(audio, recorder, PlayerStderr(), 2, 0.4);
    std::vector<Stall> stalls = {{Stall::kServerStopped, 4.5, true}, {Stall::kSinkSuspended, 1.5, false}};
    if (const char* env = std::getenv("BEXARO_E2E_STALLS"); env != nullptr && *env != '\0') {
        stalls.clear();
        for (std::string s(env); !s.empty();) {
            const size_t comma = s.find(',');
            const std::string item = s.substr(0, comma);
            const double seconds = std::stod(item.substr(item.find(':') + 1));
            const auto how = item.rfind("stop", 0) == 0 ? Stall::kServerStopped : Stall::kSinkSuspended;
            stalls.push_back({how, seconds, seconds > 4.0});
            s = comma == std::string::npos ? "" : s.substr(comma + 1);
        }
    }
    CheckChirpKeepsToRealTimeThroughStalls(audio, recorder, PlayerStderr(), stalls, 0.25);
    EndPlayer();
}

}  // namespace
}  // namespace player_e2e
