// The real demo with one of its sound files missing or broken: the window opens, stderr holds the
// library's reports of the failed open (and of the refused play), the keys of that sound give
// silence, the keys of the other sound work, and closing ends the program with code 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace demo_e2e {
namespace {

struct BadFileCase {
    const char* name;
    SoundSetup sounds;
    std::vector<std::string> startReports;  // in this order, at start-up
    std::string deadKey;                    // the broken sound's key: no sound
    std::vector<std::string> deadReports;   // what that key reports
    std::string liveKey;                    // the other sound's key: heard
    double liveAmplitude;
};

std::vector<BadFileCase> Cases() {
    SoundSetup missingTone;
    missingTone.bTone = false;
    missingTone.bRemoveTone = true;
    SoundSetup brokenStream;
    brokenStream.bChirp = false;
    brokenStream.brokenStream = std::string("RIFX") + std::string(200, '\x5a');
    return {
        // The open fails at the first descent, and Play finds no buffer to play, silently.
        {"missing sound/test.wav",
         missingTone,
         {"mmioDescend", "ReadMMIO", "Open"},
         "1",
         {},
         "space",
         SIG_CHIRP_AMPLITUDE},
        // Not a RIFF file: the stream has no buffer, so its Play says so.
        {"broken sound/teststream.wav",
         brokenStream,
         {"mmioFOURCC", "ReadMMIO", "Open"},
         "space",
         {"No Sound Buffer"},
         "1",
         SIG_TONE_AMPLITUDE},
    };
}

TEST(DemoBadFilesTest, TheOtherSoundStillWorks) {
    e2e::XServer x;
    ASSERT_TRUE(x.Ok());
    e2e::AudioServer audio;
    ASSERT_TRUE(audio.Ok());
    e2e::Recorder recorder(audio);
    ASSERT_TRUE(recorder.WaitConnected());
    e2e::XClient client(x.Display());
    ASSERT_TRUE(client.Ok());
    RecordingClock clock(recorder);

    for (const BadFileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        e2e::Program program;
        InstallSounds(program, c.sounds);
        program.Start(e2e::ProgramEnv(x, audio));
        unsigned long window = client.FindWindow("bexaro");
        ASSERT_NE(window, 0ul) << program.Stderr();
        ASSERT_TRUE(client.WaitViewable(window));
        ASSERT_TRUE(WaitOutputConnected(audio));
        EXPECT_TRUE(WaitForLines(program, c.startReports, 5.0)) << program.Stderr();

        size_t nDead = SendKeyMarked(x.Display(), &clock, c.deadKey);
        Recording r = RecordedUpTo(recorder, nDead + FramesOf(0.6));
        EXPECT_LT(LevelDb(r, nDead, FramesOf(0.6)), SIG_SILENCE_DB) << "key " << c.deadKey << " sounded";
        if (!c.deadReports.empty()) {
            EXPECT_TRUE(WaitForLines(program, c.deadReports, 5.0)) << program.Stderr();
        }

        size_t nLive = SendKeyMarked(x.Display(), &clock, c.liveKey);
        r = RecordedUpTo(recorder, nLive + FramesOf(0.6));
        auto onset = FindOnset(r, nLive, r.Frames(), SIG_ONSET_DB);
        ASSERT_TRUE(onset) << "key " << c.liveKey << ": nothing heard";
        EXPECT_LE(SecondsOf(static_cast<double>(*onset - nLive)), 0.1);
        EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3)), ExpectedLevelDb(c.liveAmplitude),
                    1.0);

        // Every report is one the library makes for this failure.
        std::vector<std::string> expected = c.startReports;
        expected.insert(expected.end(), c.deadReports.begin(), c.deadReports.end());
        EXPECT_EQ(FailureReports(program.StderrLines()), expected);

        client.SendDeleteWindow(window);
        auto exitCode = program.WaitExit(10.0);
        ASSERT_TRUE(exitCode) << "still running after the close";
        EXPECT_EQ(*exitCode, 0);
        // Let the tone or stream of this run end before the next run's silence is measured.
        size_t nEnd = recorder.FramesSoFar();
        RecordedUpTo(recorder, nEnd + FramesOf(0.1));
    }
}

}  // namespace
}  // namespace demo_e2e
