// The real demo under Xvfb and PulseAudio, driven by keys, judged by the recording of what it played:
// key 1's onset and level, the stream's level, pause and resume position, mute and unmute, the
// fade-out and the fade-in, a key while another window has the focus, closing during a fade, and a
// clean stderr. One program run carries all of it, so the servers start once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace demo_e2e {
namespace {

const double TONE_DB = ExpectedLevelDb(SIG_TONE_AMPLITUDE);
const double STREAM_DB = ExpectedLevelDb(SIG_CHIRP_AMPLITUDE);
constexpr double LEVEL_TOLERANCE_DB = 1.0;
constexpr double KEY_LATENCY_LIMIT_S = 0.100;
// The fades run 99 dB (from -1 dB to -100 dB) in 3 seconds.
constexpr double FADE_SECONDS = 3.0;
constexpr double FADE_DB_PER_S = 99.0 / FADE_SECONDS;

class DemoKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSounds(m_session.program, SoundSetup{});
        ASSERT_TRUE(m_session.StartAll()) << m_session.program.Stderr();
        // The program's output is connected once it shows as a sink input.
        ASSERT_TRUE(WaitOutputConnected(m_session.audio));
        m_pClock = std::make_unique<RecordingClock>(*m_session.recorder);
    }
    void TearDown() override { m_pClock.reset(); }

    // Key, then the recording up to `seconds` after it.
    size_t Key(const std::string& key) { return SendKeyMarked(m_session.x.Display(), m_pClock.get(), key); }
    Recording After(size_t mark, double seconds) {
        return RecordedUpTo(*m_session.recorder, mark + FramesOf(seconds));
    }

    e2e::Session m_session;
    std::unique_ptr<RecordingClock> m_pClock;
    std::vector<double> m_latencies;
};

// Key 1 several times, the last while the harness's own window has the focus: each press starts the
// tone within the limit, at the level of -1 dB.
void CheckOneShot(e2e::Session& s, RecordingClock* pClock, std::vector<double>* pLatencies) {
    for (int press = 0; press < 6; ++press) {
        SCOPED_TRACE("key 1, press " + std::to_string(press));
        if (press == 5) {
            s.client->FocusOwnWindow();
            EXPECT_NE(s.client->FocusedWindow(), s.window) << "the focus left the demo's window";
        }
        size_t mark = SendKeyMarked(s.x.Display(), pClock, "1");
        Recording r = RecordedUpTo(*s.recorder, mark + FramesOf(0.9));
        auto onset = FindOnset(r, mark, mark + FramesOf(0.5), SIG_ONSET_DB);
        ASSERT_TRUE(onset.has_value()) << "no tone within 0.5 s of the key";
        double latency = SecondsOf(static_cast<double>(*onset - mark));
        pLatencies->push_back(latency);
        std::printf("key 1 press %d: %.1f ms, %.2f dB\n", press, 1000.0 * latency,
                    LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3)));
        EXPECT_LE(latency, KEY_LATENCY_LIMIT_S);
        EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.05), FramesOf(0.3)), TONE_DB, LEVEL_TOLERANCE_DB);
        // It ends on its own: a one-shot, not a loop.
        EXPECT_TRUE(FindSilence(r, *onset + FramesOf(0.5), r.Frames(), SIG_SILENCE_DB, FramesOf(0.1)));
    }
}

TEST_F(DemoKeysTest, KeysDriveTheSoundsAsTheLegendSays) {
    e2e::Session& s = m_session;
    CheckOneShot(s, m_pClock.get(), &m_latencies);
    if (HasFatalFailure()) return;

    // SPACE: the stream from its start at -1 dB.
    size_t nPlay = Key("space");
    Recording r = After(nPlay, 2.0);
    auto onset = FindOnset(r, nPlay, nPlay + FramesOf(0.5), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "SPACE: no stream";
    EXPECT_LE(SecondsOf(static_cast<double>(*onset - nPlay)), KEY_LATENCY_LIMIT_S) << "SPACE";
    std::printf("SPACE: %.1f ms, %.2f dB\n", 1000.0 * SecondsOf(static_cast<double>(*onset - nPlay)),
                LevelDb(r, *onset + FramesOf(0.1), FramesOf(1.0)));
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.1), FramesOf(1.0)), STREAM_DB, LEVEL_TOLERANCE_DB) << "SPACE";
    auto startPos = ChirpPositionAt(r, *onset + FramesOf(0.1));
    ASSERT_TRUE(startPos);
    EXPECT_NEAR(*startPos, 0.1, 0.06) << "SPACE plays from the start of the file";

    // ENTER: silence, and the position where it paused.
    size_t nPause = Key("Return");
    r = After(nPause, 0.6);
    auto quiet = FindSilence(r, nPause, r.Frames(), SIG_SILENCE_DB, FramesOf(0.3));
    ASSERT_TRUE(quiet) << "ENTER: still sounding";
    EXPECT_LE(SecondsOf(static_cast<double>(*quiet - nPause)), 0.15) << "ENTER";
    auto pausedPos = ChirpPositionAt(r, *quiet - FramesOf(0.02));
    ASSERT_TRUE(pausedPos);
    std::printf("ENTER: silent %.1f ms after the key, at %.3f s of the file\n",
                1000.0 * SecondsOf(static_cast<double>(*quiet - nPause)), *pausedPos);

    // SPACE again: it resumes where it paused, with up to one ring segment (3/16 s) heard again.
    size_t nResume = Key("space");
    r = After(nResume, 1.0);
    onset = FindOnset(r, nResume, nResume + FramesOf(0.5), SIG_ONSET_DB);
    ASSERT_TRUE(onset) << "SPACE after ENTER: no stream";
    auto resumedPos = ChirpPositionAt(r, *onset + FramesOf(0.03));
    ASSERT_TRUE(resumedPos);
    const double resumedAt = *resumedPos - 0.03;  // the position of the onset itself
    std::printf("SPACE: resumed at %.3f s of the file\n", resumedAt);
    EXPECT_GE(resumedAt, *pausedPos - 3.0 / 16.0 - 0.05) << "paused at " << *pausedPos;
    EXPECT_LE(resumedAt, *pausedPos + 0.05) << "paused at " << *pausedPos;
    EXPECT_NEAR(LevelDb(r, *onset + FramesOf(0.1), FramesOf(0.5)), STREAM_DB, LEVEL_TOLERANCE_DB);
    const size_t nResumeOnset = *onset;

    // Key 4: 60 dB down within about 0.15 s (a 0.1 s ramp after the key's latency); it keeps running.
    size_t nMute = Key("4");
    r = After(nMute, 0.8);
    quiet = FindSilence(r, nMute, r.Frames(), STREAM_DB - 60.0, FramesOf(0.4));
    ASSERT_TRUE(quiet) << "key 4: not muted";
    EXPECT_LE(SecondsOf(static_cast<double>(*quiet - nMute)), 0.2) << "key 4";
    std::printf("key 4: 60 dB down %.1f ms after the key\n",
                1000.0 * SecondsOf(static_cast<double>(*quiet - nMute)));

    // Key 5: back at -1 dB, at the position it has run on to meanwhile.
    size_t nUnmute = Key("5");
    r = After(nUnmute, 0.6);
    auto loud = FindCrossing(r, nUnmute, r.Frames(), STREAM_DB - 3.0, false);
    ASSERT_TRUE(loud) << "key 5: not back";
    EXPECT_LE(SecondsOf(static_cast<double>(*loud - nUnmute)), 0.2) << "key 5";
    EXPECT_NEAR(LevelDb(r, *loud + FramesOf(0.05), FramesOf(0.3)), STREAM_DB, LEVEL_TOLERANCE_DB) << "key 5";
    auto runPos = ChirpPositionAt(r, *loud + FramesOf(0.1));
    ASSERT_TRUE(runPos);
    EXPECT_NEAR(*runPos - resumedAt, SecondsOf(static_cast<double>(*loud + FramesOf(0.1) - nResumeOnset)),
                0.06)
        << "the muted stream ran on";

    // Key 3: the level falls on a straight line in dB over 3 s, then the stream stops.
    size_t nFadeOut = Key("3");
    r = After(nFadeOut, FADE_SECONDS + 0.8);
    auto fadeStart = FindCrossing(r, nFadeOut, r.Frames(), STREAM_DB - 6.0, true, FramesOf(0.05));
    ASSERT_TRUE(fadeStart) << "key 3: no fade";
    {
        // The line's start t0: where it crosses 6 dB down, less the time the fade takes for 6 dB.
        const double t0 = static_cast<double>(*fadeStart) - FramesOf(6.0 / FADE_DB_PER_S);
        EXPECT_GE(SecondsOf(t0 - nFadeOut), 0.0) << "key 3: the fade started before the key";
        EXPECT_LE(SecondsOf(t0 - nFadeOut), 0.15) << "key 3: the fade started late";
        std::printf("key 3: the fade-out line starts %.1f ms after the key\n",
                    1000.0 * SecondsOf(t0 - nFadeOut));
        for (double at = 0.2; at < 1.8; at += 0.1) {  // down to about -60 dB below the start
            double expected = STREAM_DB - FADE_DB_PER_S * at;
            double measured = LevelDb(r, static_cast<size_t>(t0 + FramesOf(at - 0.025)), FramesOf(0.05));
            EXPECT_NEAR(measured, expected, 3.0) << "key 3, " << at << " s into the fade";
        }
        // Then silence from the end of the fade on: it stopped rather than stayed faint.
        const size_t nEnd = static_cast<size_t>(t0 + FramesOf(FADE_SECONDS + 0.1));
        EXPECT_LT(LevelDb(r, nEnd, r.Frames() - nEnd), -90.0) << "key 3: still sounding after the fade";
    }

    // Key 2: from the file's start, rising on a straight line in dB to -1 dB over 3 s.
    size_t nFadeIn = Key("2");
    r = After(nFadeIn, FADE_SECONDS + 1.0);
    auto heard = FindOnset(r, nFadeIn, r.Frames(), STREAM_DB - 40.0);
    ASSERT_TRUE(heard) << "key 2: nothing";
    {
        // The file position at a time tells when the file started: it started from 0 at t0.
        const size_t at = *heard + FramesOf(0.3);
        auto pos = ChirpPositionAt(r, at);
        ASSERT_TRUE(pos);
        const double t0 = static_cast<double>(at) - FramesOf(*pos);
        EXPECT_GE(SecondsOf(t0 - nFadeIn), -0.02) << "key 2: the position does not fit a start from 0";
        EXPECT_LE(SecondsOf(t0 - nFadeIn), 0.15) << "key 2: the position does not fit a start from 0";
        std::printf("key 2: the file restarted %.1f ms after the key\n", 1000.0 * SecondsOf(t0 - nFadeIn));
        for (double sec = 1.4; sec < 2.9; sec += 0.1) {  // from about -48 dB up to the top
            double expected = STREAM_DB - FADE_DB_PER_S * (FADE_SECONDS - sec);
            double measured = LevelDb(r, static_cast<size_t>(t0 + FramesOf(sec - 0.025)), FramesOf(0.05));
            EXPECT_NEAR(measured, expected, 3.0) << "key 2, " << sec << " s into the fade-in";
        }
        EXPECT_NEAR(LevelDb(r, static_cast<size_t>(t0 + FramesOf(FADE_SECONDS + 0.2)), FramesOf(0.5)),
                    STREAM_DB, LEVEL_TOLERANCE_DB)
            << "key 2: the end of the fade-in";
    }

    // Closing the window in the middle of a fade-out ends the program with exit code 0.
    size_t nLastFade = Key("3");
    RecordedUpTo(*s.recorder, nLastFade + FramesOf(1.0));
    s.client->SendDeleteWindow(s.window);
    auto exitCode = s.program.WaitExit(10.0);
    ASSERT_TRUE(exitCode) << "still running after the close";
    EXPECT_EQ(*exitCode, 0);

    if (const char* pszKeep = std::getenv("DEMO_E2E_KEEP_RECORDING")) {
        Recording all = s.recorder->Read();
        FILE* pFile = std::fopen(pszKeep, "wb");
        if (pFile) {
            std::fwrite(all.samples.data(), 2, all.samples.size(), pFile);
            std::fclose(pFile);
        }
    }

    // A normal run reports no failure, and the stream that played kept its trace lines off stderr.
    std::vector<std::string> failures = FailureReports(s.program.StderrLines());
    EXPECT_TRUE(failures.empty()) << failures.size() << " failure lines, the first: " << failures.front();
    EXPECT_EQ(TraceLineCount(s.program.StderrLines()), 0u) << s.program.Stderr();

    // The figure: key-to-sound latency of key 1 (measured, not asserted beyond the limit above).
    std::vector<double> sorted = m_latencies;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        std::printf("figure: key 1 to sound, %zu presses: median %.1f ms, min %.1f ms, max %.1f ms\n",
                    sorted.size(), 1000.0 * sorted[sorted.size() / 2], 1000.0 * sorted.front(),
                    1000.0 * sorted.back());
    }
}

}  // namespace
}  // namespace demo_e2e
