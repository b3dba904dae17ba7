// The real demo when its audio server dies under it and comes back: the program reports and goes on,
// its window keeps answering (it repaints after a resize), also right after a key that plays a sound,
// the stream started while the server was gone is heard by itself once the server is back, SPACE
// and key 1 play again, and closing ends it with code 0. A stream that was playing when the server
// died is heard again by itself, where real time has brought it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"
#include "tests/e2e/outage_position.h"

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

// The stream playing when the server dies goes on by itself: with no key pressed it is heard again
// within 2.5 s of the server's return, at its level, where real time has brought it through the
// chirp (its frequency tells the position), and key 1 plays at once afterwards.
TEST(DemoAudioServerTest, AStreamPlayingWhenTheServerDiesIsHeardAgainWhereItGotTo) {
    const std::string LOST = "bexaro: the audio output device was lost; playing silently until it is back";
    e2e::Session s;
    InstallSounds(s.program, SoundSetup{});
    ASSERT_TRUE(s.StartAll()) << s.program.Stderr();
    ASSERT_TRUE(WaitOutputConnected(s.audio));
    auto pClock = std::make_unique<RecordingClock>(*s.recorder);

    const size_t nPlay = SendKeyMarked(s.x.Display(), pClock.get(), "space");
    Recording r = RecordedUpTo(*s.recorder, nPlay + FramesOf(1.5));
    ASSERT_TRUE(FindOnset(r, nPlay, r.Frames(), SIG_ONSET_DB)) << "SPACE: no stream before the server went";
    const size_t nBefore = r.Frames() - FramesOf(0.05);
    const std::optional<double> posBefore = ChirpPositionAt(r, nBefore);
    ASSERT_TRUE(posBefore) << "no chirp before the server went";
    const double dBefore = pClock->TimeAt(nBefore);

    // The server dies under the playing stream; the recorder goes with it.
    pClock.reset();
    s.recorder.reset();
    const double dKilled = MonotonicSeconds();
    s.audio.Kill();
    ASSERT_TRUE(e2e::WaitUntil([&] { return HasLine(s.program.StderrLines(), LOST); }, 10.0))
        << "no report of the lost audio device:\n"
        << s.program.Stderr();
    const double dDetection = MonotonicSeconds() - dKilled;

    // It comes back; nothing is pressed.
    ASSERT_TRUE(s.audio.Start());
    const double dServerBack = MonotonicSeconds();
    s.recorder = std::make_unique<e2e::Recorder>(s.audio);
    ASSERT_TRUE(s.recorder->WaitConnected());
    pClock = std::make_unique<RecordingClock>(*s.recorder);
    std::optional<size_t> heard;
    e2e::WaitUntil(
        [&] {
            r = s.recorder->Read();
            heard = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
            return heard && r.Frames() > *heard + FramesOf(0.8);
        },
        6.0);
    ASSERT_TRUE(heard) << "the stream is not heard again once the server is back";
    ASSERT_GT(r.Frames(), *heard + FramesOf(0.8));
    const double dHeardAfter = pClock->TimeAt(*heard) - dServerBack;
    const size_t nAfter = *heard + FramesOf(0.3);
    const std::optional<double> posAfter = ChirpPositionAt(r, nAfter);
    ASSERT_TRUE(posAfter) << "no chirp once the server is back";
    // Where real time has brought it since the last position heard before the server went.
    const double dExpected = *posBefore + (pClock->TimeAt(nAfter) - dBefore);
    const double dOff = LoopDistance(dExpected, *posAfter);
    std::printf(
        "detection %.0f ms after the kill; heard again %.0f ms after the server's return, at %.2f s "
        "in the chirp (real time says %.2f s: %+.0f ms)\n",
        1000 * dDetection, 1000 * dHeardAfter, *posAfter, std::fmod(dExpected, SIG_CHIRP_SECONDS),
        1000 * dOff);
    EXPECT_LE(dHeardAfter, 2.5);
    EXPECT_LE(std::fabs(dOff), 0.3 + dDetection);
    EXPECT_NEAR(LevelDb(r, *heard + FramesOf(0.2), FramesOf(0.5)), ExpectedLevelDb(SIG_CHIRP_AMPLITUDE), 1.0);

    // Key 1 plays at once (over silence: the stream is paused first).
    const size_t nPause = SendKeyMarked(s.x.Display(), pClock.get(), "Return");
    r = RecordedUpTo(*s.recorder, nPause + FramesOf(0.5));
    const auto quiet = FindSilence(r, nPause, r.Frames(), SIG_SILENCE_DB, FramesOf(0.2));
    ASSERT_TRUE(quiet) << "ENTER: still sounding";
    const size_t nTone = SendKeyMarked(s.x.Display(), pClock.get(), "1");
    r = RecordedUpTo(*s.recorder, nTone + FramesOf(0.6));
    const auto onset = FindOnset(r, std::max(nTone, *quiet + FramesOf(0.2)), r.Frames(), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "key 1: no tone with the server back";
    EXPECT_LE(SecondsOf(static_cast<double>(*onset) - static_cast<double>(nTone)), 0.1);
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3)), ExpectedLevelDb(SIG_TONE_AMPLITUDE), 1.0);

    s.client->SendDeleteWindow(s.window);
    EXPECT_EQ(s.program.WaitExit(10.0), std::optional<int>(0));
}

// Restart after restart, the playing stream keeps to real time: the chirp is where real time has
// brought it from before the first outage.
TEST(DemoAudioServerTest, AStreamKeepsToRealTimeThroughSeveralRestarts) {
    e2e::Session s;
    InstallSounds(s.program, SoundSetup{});
    ASSERT_TRUE(s.StartAll()) << s.program.Stderr();
    ASSERT_TRUE(WaitOutputConnected(s.audio));
    {
        RecordingClock clock(*s.recorder);
        const size_t nPlay = SendKeyMarked(s.x.Display(), &clock, "space");
        const Recording r = RecordedUpTo(*s.recorder, nPlay + FramesOf(1.0));
        ASSERT_TRUE(FindOnset(r, nPlay, r.Frames(), SIG_ONSET_DB)) << "SPACE: no stream";
    }
    CheckChirpKeepsToRealTimeThroughRestarts(
        s.audio, s.recorder, [&] { return s.program.StderrLines(); }, 3, 0.4);
    s.client->SendDeleteWindow(s.window);
    EXPECT_EQ(s.program.WaitExit(10.0), std::optional<int>(0));
}

}  // namespace
}  // namespace demo_e2e
