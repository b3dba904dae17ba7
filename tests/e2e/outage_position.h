// The position of a looping chirp through several restarts of the audio server, for the end-to-end
// tests of the programs that play it: restart after restart, the program's mix must keep to real
// time, as if the server had never gone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace demo_e2e {

// The distance from `a` to `b` on the looping chirp, in seconds, from -half to +half its length.
inline double LoopDistance(double a, double b) {
    double d = std::fmod(b - a, SIG_CHIRP_SECONDS);
    if (d > SIG_CHIRP_SECONDS / 2) d -= SIG_CHIRP_SECONDS;
    if (d < -SIG_CHIRP_SECONDS / 2) d += SIG_CHIRP_SECONDS;
    return d;
}

// With the chirp playing in `recorder`'s recording, kills and restarts `audio` `restarts` times.
// Each time the server comes back with no recorder on its sink (as after a crash), so the program
// reconnects to an idle sink, which may ask a new client for no sound for a while; the recorder
// connects once the program has been back by itself for longer than that. Each time the chirp must
// be where real time has brought it from the position heard before the first outage, within
// `toleranceSeconds`. `stderrLines` gives the program's stderr.
inline void CheckChirpKeepsToRealTimeThroughRestarts(
    e2e::AudioServer& audio, std::unique_ptr<e2e::Recorder>& recorder,
    const std::function<std::vector<std::string>()>& stderrLines, int restarts, double toleranceSeconds) {
    const std::string LOST = "bexaro: the audio output device was lost; playing silently until it is back";
    const std::string BACK = "bexaro: the audio output device is back";
    const auto countOf = [&](const std::string& line) {
        const std::vector<std::string> lines = stderrLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    };
    auto pClock = std::make_unique<RecordingClock>(*recorder);
    Recording r = RecordedUpTo(*recorder, recorder->FramesSoFar() + FramesOf(0.3));
    const size_t nBefore = r.Frames() - FramesOf(0.05);
    const std::optional<double> posBefore = ChirpPositionAt(r, nBefore);
    ASSERT_TRUE(posBefore) << "no chirp before the server went";
    const double dBefore = pClock->TimeAt(nBefore);
    const int nLost = countOf(LOST), nBack = countOf(BACK);
    for (int restart = 1; restart <= restarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        pClock.reset();
        recorder.reset();
        audio.Kill();
        ASSERT_TRUE(e2e::WaitUntil([&] { return countOf(LOST) == nLost + restart; }, 10.0));
        ASSERT_TRUE(audio.Start());
        ASSERT_TRUE(e2e::WaitUntil([&] { return countOf(BACK) == nBack + restart; }, 10.0));
        ASSERT_TRUE(WaitOutputConnected(audio));
        // As long as an idle sink holds a new client up (measured: about 1 s), so that a mix held
        // up with it would fall behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        recorder = std::make_unique<e2e::Recorder>(audio);
        ASSERT_TRUE(recorder->WaitConnected());
        pClock = std::make_unique<RecordingClock>(*recorder);
        std::optional<size_t> heard;
        e2e::WaitUntil(
            [&] {
                r = recorder->Read();
                heard = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
                return heard && r.Frames() > *heard + FramesOf(0.5);
            },
            6.0);
        ASSERT_TRUE(heard && r.Frames() > *heard + FramesOf(0.5)) << "the chirp is not heard again";
        const size_t nAfter = *heard + FramesOf(0.3);
        const std::optional<double> posAfter = ChirpPositionAt(r, nAfter);
        ASSERT_TRUE(posAfter) << "no chirp once the server is back";
        const double dExpected = *posBefore + (pClock->TimeAt(nAfter) - dBefore);
        const double dOff = LoopDistance(dExpected, *posAfter);
        std::printf("restart %d: at %.2f s in the chirp, real time says %.2f s: %+.0f ms\n", restart,
                    *posAfter, std::fmod(dExpected, SIG_CHIRP_SECONDS), 1000 * dOff);
        EXPECT_LE(std::fabs(dOff), toleranceSeconds);
    }
}

}  // namespace demo_e2e
