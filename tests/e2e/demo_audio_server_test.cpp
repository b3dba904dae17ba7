// The real demo when its audio server dies under it and comes back: the program reports and goes on,
// its window keeps answering (it repaints after a resize), also right after a key that plays a sound,
// the stream started while the server was gone is heard by itself once the server is back, SPACE
// and key 1 play again, and closing ends it with code 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace demo_e2e {
namespace {

TEST(DemoAudioServerTest, ProgramOutlivesTheAudioServerAndPlaysWhenItIsBack) {
    e2e::Session s;
    InstallSounds(s.program, SoundSetup{});
    ASSERT_TRUE(s.StartAll()) << s.program.Stderr();
    ASSERT_TRUE(WaitOutputConnected(s.audio));
    auto pClock = std::make_unique<RecordingClock>(*s.recorder);

    size_t nPlay = SendKeyMarked(s.x.Display(), pClock.get(), "space");
    Recording r = RecordedUpTo(*s.recorder, nPlay + FramesOf(1.0));
    ASSERT_TRUE(FindOnset(r, nPlay, r.Frames(), SIG_ONSET_DB)) << "SPACE: no stream before the server went";

    // The server dies while the stream plays; the recorder goes with it.
    const size_t nReportsBefore = FailureReports(s.program.StderrLines()).size();
    pClock.reset();
    s.recorder.reset();
    s.audio.Kill();
    EXPECT_TRUE(
        e2e::WaitUntil([&] { return FailureReports(s.program.StderrLines()).size() > nReportsBefore; }, 10.0))
        << "no report of the lost audio device";
    for (const std::string& line : FailureReports(s.program.StderrLines())) {
        std::printf("stderr while the server was gone: %s\n", line.c_str());
    }
    ASSERT_TRUE(s.program.Running()) << "the program ended with its audio server";

    // The window still answers: shrunk and grown again, it repaints the legend's lower lines.
    s.client->Resize(s.window, 300, 100);
    s.client->Resize(s.window, 640, 480);
    EXPECT_TRUE(e2e::WaitUntil([&] { return LegendLowerLinesPainted(*s.client, s.window); }, 5.0))
        << "no repaint while the audio server was gone";
    // A key that plays a sound does not hold the program up while the device is away: right after
    // it, a resize is still repainted promptly. (A Play that waited for the device to come back
    // would keep the window frozen for half a second after key 1, longer after SPACE.) SPACE
    // comes last, so the stream is playing, silently, when the server comes back.
    for (const char* key : {"1", "space"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(e2e::SendKeys(s.x.Display(), {key}));
        const double dResized = MonotonicSeconds();
        s.client->Resize(s.window, 300, 100);
        s.client->Resize(s.window, 640, 480);
        EXPECT_TRUE(e2e::WaitUntil([&] { return LegendLowerLinesPainted(*s.client, s.window); }, 5.0))
            << "no repaint after the key";
        const double dRepaint = MonotonicSeconds() - dResized;
        std::printf("key %s while the server was gone: repainted %.0f ms after the resize\n", key,
                    dRepaint * 1000.0);
        EXPECT_LE(dRepaint, 0.3) << "the window froze after the key";
    }
    ASSERT_TRUE(s.program.Running());

    // The server comes back: the program's output reconnects, and the stream started while it was
    // gone is heard by itself.
    ASSERT_TRUE(s.audio.Start());
    s.recorder = std::make_unique<e2e::Recorder>(s.audio);
    ASSERT_TRUE(s.recorder->WaitConnected());
    pClock = std::make_unique<RecordingClock>(*s.recorder);
    ASSERT_TRUE(WaitOutputConnected(s.audio, 15.0)) << "the program's output did not come back";
    const size_t nBack = s.recorder->FramesSoFar();
    r = RecordedUpTo(*s.recorder, nBack + FramesOf(1.5));
    EXPECT_TRUE(FindOnset(r, nBack, r.Frames(), SIG_ONSET_DB).has_value())
        << "the stream started while the server was gone is not heard once it is back";
    nPlay = SendKeyMarked(s.x.Display(), pClock.get(), "space");
    r = RecordedUpTo(*s.recorder, nPlay + FramesOf(1.5));
    auto onset = FindOnset(r, nPlay, r.Frames(), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "no stream after SPACE with the server back";
    EXPECT_LE(SecondsOf(static_cast<double>(*onset - nPlay)), 0.1);
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.2), FramesOf(1.0)), ExpectedLevelDb(SIG_CHIRP_AMPLITUDE), 1.0);

    // Key 1 plays again too (over the stream, so pause that first).
    size_t nPause = SendKeyMarked(s.x.Display(), pClock.get(), "Return");
    r = RecordedUpTo(*s.recorder, nPause + FramesOf(0.5));
    auto quiet = FindSilence(r, nPause, r.Frames(), SIG_SILENCE_DB, FramesOf(0.2));
    ASSERT_TRUE(quiet) << "ENTER: still sounding";
    size_t nTone = SendKeyMarked(s.x.Display(), pClock.get(), "1");
    r = RecordedUpTo(*s.recorder, nTone + FramesOf(0.6));
    onset = FindOnset(r, std::max(nTone, *quiet + FramesOf(0.2)), r.Frames(), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "key 1: no tone with the server back";
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3)), ExpectedLevelDb(SIG_TONE_AMPLITUDE), 1.0);

    s.client->SendDeleteWindow(s.window);
    auto exitCode = s.program.WaitExit(10.0);
    ASSERT_TRUE(exitCode) << "still running after the close";
    EXPECT_EQ(*exitCode, 0);
}

}  // namespace
}  // namespace demo_e2e
