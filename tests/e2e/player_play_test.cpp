// The real bexaro-play against a private audio server: a file of ours is heard at its level (and
// pan) for its length (from --start: for the rest of it) and the player ends with 0, streamed or
// --static, named relative to the working folder or absolutely, with spaces and a non-ASCII name; the
// progress line shows on a terminal only; --loop is still heard after the file's length and ends on
// SIGINT or SIGTERM with the stream's half-second fade-out or the static sound's short stop fade, and
// exit 0.
#include <signal.h>

#include <filesystem>

#include "tests/e2e/player_run.h"

namespace player_e2e {
namespace {

const char PLAYER_TONE_NAME[] = "t\xc5\x8dne 1.wav";  // "tōne 1.wav"

// A folder with spaces in its name, holding the tone.
struct ToneFolder {
    explicit ToneFolder(double dSeconds) : dir("bexaro-play-e2e") {
        strFolder = dir.Path() + "/my sounds";
        std::filesystem::create_directories(strFolder);
        strTone = strFolder + "/" + PLAYER_TONE_NAME;
        WriteBytes(strTone, ToneWave(dSeconds));
    }
    e2e::TempDir dir;
    std::string strFolder;
    std::string strTone;
};

TEST(PlayerPlayTest, AFileIsHeardAtItsLevelForItsLengthAndThePlayerEndsWith0) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    ToneFolder tone(1.0);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // before the file
        bool bRelative;                 // the file named relative to the working folder
        bool bTerminal;                 // stderr on a terminal
        double dLeftDb, dRightDb;       // relative to the file's level
        double dSeconds = 1.0;          // heard for so long
    } cases[] = {
        {"stream", {}, true, false, 0.0, 0.0},
        {"static, quieter, panned left",
         {"--static", "--volume", "-10", "--pan", "-6"},
         false,
         true,
         -10.0,
         -16.0},
        {"stream, panned right", {"--pan", "20"}, true, true, -20.0, 0.0},
        {"stream from 0.4 s", {"--start", "0.4"}, true, false, 0.0, 0.0, 0.6},
        {"static from frame 17640 (0.4 s)", {"--static", "--start", "17640f"}, true, false, 0.0, 0.0, 0.6},
    };
    const double dToneDb = FullScaleRmsDb(SIG_TONE_AMPLITUDE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Recorder recorder(audio);
        ASSERT_TRUE(recorder.WaitConnected());
        std::vector<std::string> args = c.args;
        args.push_back(c.bRelative ? std::string(PLAYER_TONE_NAME) : tone.strTone);
        Terminal terminal;
        Player player(args, e2e::AudioEnv(audio), tone.strFolder, c.bTerminal ? terminal.SlavePath() : "");
        ASSERT_EQ(RunToEnd(player), 0) << player.Stderr();
        const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));

        const auto onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB + std::min(c.dLeftDb, c.dRightDb));
        ASSERT_TRUE(onset) << "nothing heard";
        const size_t nLevelFrames = FramesOf(c.dSeconds - 0.2);
        EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.1), nLevelFrames), dToneDb + c.dLeftDb, 1.0);
        EXPECT_NEAR(RightLevelDb(r, *onset + FramesOf(0.1), nLevelFrames), dToneDb + c.dRightDb, 1.0);
        const auto end = FindSilence(r, *onset, r.Frames(), SIG_SILENCE_DB + std::min(c.dLeftDb, c.dRightDb),
                                     FramesOf(0.2));
        ASSERT_TRUE(end) << "still sounding when the player had ended";
        EXPECT_NEAR(SecondsOf(static_cast<double>(*end - *onset)), c.dSeconds, 0.05);
        if (c.dLeftDb == 0.0 && c.dRightDb == 0.0) {
            // At its own level the file is heard sample for sample from its first frame (or the
            // --start's): nothing of its start is lost while the output's queue grows to the
            // player's 200 ms.
            const std::vector<int16_t> file = ToneSamples(1.0);
            size_t nFirst = 0;
            while (nFirst < r.Frames() && r.Left(nFirst) == 0) ++nFirst;
            ASSERT_GE(nFirst, 1u);
            ASSERT_LE(nFirst + FramesOf(0.5), r.Frames());
            const std::vector<int16_t> heard(r.samples.begin() + 2 * (nFirst - 1),
                                             r.samples.begin() + 2 * (nFirst - 1 + FramesOf(0.5)));
            const size_t nStart = 2 * FramesOf(1.0 - c.dSeconds);
            const std::vector<int16_t> played(file.begin() + nStart,
                                              file.begin() + nStart + 2 * FramesOf(0.5));
            EXPECT_TRUE(heard == played) << "the first half second is not the file's";
        }

        if (c.bTerminal) {
            // The progress line, rewritten in place, ends at the total and with a line break.
            const std::string strShown = terminal.Read();
            EXPECT_NE(strShown.find("\r0:00 / 0:01\x1b[K"), std::string::npos) << strShown;
            EXPECT_NE(strShown.find("\r0:01 / 0:01\x1b[K\r\n"), std::string::npos) << strShown;
        } else {
            EXPECT_EQ(player.Stderr(), "") << "no progress line and no trace lines off a terminal";
        }
    }
}

TEST(PlayerPlayTest, ALoopIsHeardPastTheFilesLengthAndASignalEndsItWithItsFade) {
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    ToneFolder tone(0.6);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int nSignal;
        double dFadeMin, dFadeMax;  // seconds from 6 dB down to 60 dB down
    } cases[] = {
        // 30 frames from the set volume to -100 dB, straight in dB: 54 dB of it take 0.27 s.
        {"stream", {"--loop", "--verbose"}, SIGINT, 0.18, 0.45},
        // Two frames toward -96 dB: one pass at half the way, then the halt. The player's device
        // asks for 100 ms at a time, over which the half-way step glides when the halt comes with
        // the next request: up to that, a pass and the tail.
        {"static", {"--static", "--loop"}, SIGTERM, 0.0, 0.22},
    };
    const double dToneDb = FullScaleRmsDb(SIG_TONE_AMPLITUDE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Recorder recorder(audio);
        ASSERT_TRUE(recorder.WaitConnected());
        std::vector<std::string> args = c.args;
        args.push_back(PLAYER_TONE_NAME);
        Player player(args, e2e::AudioEnv(audio), tone.strFolder);
        ASSERT_TRUE(WaitOutputConnected(audio));

        Recording r;
        std::optional<size_t> onset;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                r = recorder.Read();
                onset = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
                return onset.has_value();
            },
            10.0))
            << "nothing heard";
        // Still heard a whole file's length after the first pass.
        r = RecordedUpTo(recorder, *onset + FramesOf(1.5));
        EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.7), FramesOf(0.7)), dToneDb, 1.0);
        ASSERT_TRUE(player.Running());

        player.Signal(c.nSignal);
        std::optional<int> code = player.WaitExit(5.0);
        ASSERT_TRUE(code) << "still running after the signal";
        EXPECT_EQ(*code, 0);
        r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
        const size_t nFrom = *onset + FramesOf(1.4);
        const auto falling = FindCrossing(r, nFrom, r.Frames(), dToneDb - 6.0, true);
        ASSERT_TRUE(falling) << "never fell";
        const auto gone = FindCrossing(r, *falling, r.Frames(), dToneDb - 60.0, true);
        ASSERT_TRUE(gone) << "never went silent";
        const double dFade = SecondsOf(static_cast<double>(*gone - *falling));
        std::printf("%s: %.3f s from 6 dB down to 60 dB down\n", c.name, dFade);
        EXPECT_GE(dFade, c.dFadeMin);
        EXPECT_LE(dFade, c.dFadeMax);
        EXPECT_FALSE(FindOnset(r, *gone, r.Frames(), SIG_ONSET_DB)) << "heard again after the stop";

        // --verbose lets the stream's trace lines through; nothing else is said.
        const std::vector<std::string> lines = player.StderrLines();
        EXPECT_EQ(FailureReports(lines), std::vector<std::string>{});
        const bool bTraced = HasLine(lines, "Notify:0");
        EXPECT_EQ(bTraced, std::string(c.name) == "stream") << player.Stderr();
    }
}

}  // namespace
}  // namespace player_e2e
