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

const std::string LOST_LINE = "bexaro: the audio output device was lost; playing silently until it is back";
const std::string BACK_LINE = "bexaro: the audio output device is back";

// How many times the program's stderr holds a line.
class LineCounter {
public:
    explicit LineCounter(std::function<std::vector<std::string>()> stderrLines)
        : m_stderrLines(std::move(stderrLines)) {}
    int operator()(const std::string& line) const {
        const std::vector<std::string> lines = m_stderrLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

private:
    std::function<std::vector<std::string>()> m_stderrLines;
};

// Where the chirp was heard, and when.
struct ChirpMark {
    double position;  // seconds into the chirp
    double time;      // MonotonicSeconds
};

// The chirp as `recorder` hears it now.
inline std::optional<ChirpMark> ChirpHeardNow(const e2e::Recorder& recorder) {
    RecordingClock clock(recorder);
    const Recording r = RecordedUpTo(recorder, recorder.FramesSoFar() + FramesOf(0.3));
    const size_t n = r.Frames() - FramesOf(0.05);
    const std::optional<double> position = ChirpPositionAt(r, n);
    if (!position) return std::nullopt;
    return ChirpMark{*position, clock.TimeAt(n)};
}

// The chirp as a new recorder on `audio` hears it, once it hears it again.
inline std::optional<ChirpMark> ChirpHeardAgain(e2e::AudioServer& audio,
                                                std::unique_ptr<e2e::Recorder>& recorder) {
    recorder = std::make_unique<e2e::Recorder>(audio);
    if (!recorder->WaitConnected()) return std::nullopt;
    RecordingClock clock(*recorder);
    Recording r;
    std::optional<size_t> heard;
    e2e::WaitUntil(
        [&] {
            r = recorder->Read();
            heard = FindOnset(r, 0, r.Frames(), SIG_ONSET_DB);
            return heard && r.Frames() > *heard + FramesOf(0.5);
        },
        6.0);
    if (!heard || r.Frames() <= *heard + FramesOf(0.5)) return std::nullopt;
    const size_t n = *heard + FramesOf(0.3);
    const std::optional<double> position = ChirpPositionAt(r, n);
    if (!position) return std::nullopt;
    return ChirpMark{*position, clock.TimeAt(n)};
}

// How far `after` is from where real time has brought the chirp since `before`, in seconds; printed
// after `what`.
inline double OffsetFromRealTime(const ChirpMark& before, const ChirpMark& after, const std::string& what) {
    const double expected = before.position + (after.time - before.time);
    const double offset = LoopDistance(expected, after.position);
    std::printf("%s: at %.2f s in the chirp, real time says %.2f s: %+.0f ms\n", what.c_str(), after.position,
                std::fmod(expected, SIG_CHIRP_SECONDS), 1000 * offset);
    return offset;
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
    const LineCounter countOf(stderrLines);
    const std::optional<ChirpMark> before = ChirpHeardNow(*recorder);
    ASSERT_TRUE(before) << "no chirp before the server went";
    const int nLost = countOf(LOST_LINE), nBack = countOf(BACK_LINE);
    for (int restart = 1; restart <= restarts; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        recorder.reset();
        audio.Kill();
        ASSERT_TRUE(e2e::WaitUntil([&] { return countOf(LOST_LINE) == nLost + restart; }, 10.0));
        ASSERT_TRUE(audio.Start());
        ASSERT_TRUE(e2e::WaitUntil([&] { return countOf(BACK_LINE) == nBack + restart; }, 10.0));
        ASSERT_TRUE(WaitOutputConnected(audio));
        // As long as an idle sink holds a new client up (measured: about 1 s), so that a mix held
        // up with it would fall behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const std::optional<ChirpMark> after = ChirpHeardAgain(audio, recorder);
        ASSERT_TRUE(after) << "the chirp is not heard again";
        EXPECT_LE(std::fabs(OffsetFromRealTime(*before, *after, "restart " + std::to_string(restart))),
                  toleranceSeconds);
    }
}

// A server that stops asking for sound and then goes on: stopped (SIGSTOP) or its sink suspended.
struct Stall {
    enum How { kServerStopped, kSinkSuspended } how;
    double seconds;
    bool bSaid;  // long enough for the program to say "lost", then "back"
};

// With the chirp playing in `recorder`'s recording, stalls the server as each of `stalls` says. Each
// time the chirp must come back where real time has brought it from the position heard before the
// stall, within `toleranceSeconds`, and the program says "lost" and "back" (once the server asks for
// sound again) only for the stalls that say so.
inline void CheckChirpKeepsToRealTimeThroughStalls(
    e2e::AudioServer& audio, std::unique_ptr<e2e::Recorder>& recorder,
    const std::function<std::vector<std::string>()>& stderrLines, const std::vector<Stall>& stalls,
    double toleranceSeconds) {
    const LineCounter countOf(stderrLines);
    for (const Stall& stall : stalls) {
        char what[64];
        std::snprintf(what, sizeof what, "%s %.1f s",
                      stall.how == Stall::kServerStopped ? "server stopped" : "sink suspended",
                      stall.seconds);
        SCOPED_TRACE(what);
        const std::optional<ChirpMark> before = ChirpHeardNow(*recorder);
        ASSERT_TRUE(before) << "no chirp before the stall";
        const int nLost = countOf(LOST_LINE), nBack = countOf(BACK_LINE);
        recorder.reset();
        if (stall.how == Stall::kServerStopped) {
            audio.Pause();
            std::this_thread::sleep_for(std::chrono::duration<double>(stall.seconds));
            audio.Resume();
        } else {
            audio.Pactl({"suspend-sink", "cap", "1"});
            std::this_thread::sleep_for(std::chrono::duration<double>(stall.seconds));
            EXPECT_EQ(countOf(BACK_LINE), nBack) << "back while the sink is still suspended";
            audio.Pactl({"suspend-sink", "cap", "0"});
        }
        if (stall.bSaid) {
            ASSERT_TRUE(e2e::WaitUntil([&] { return countOf(BACK_LINE) == nBack + 1; }, 5.0));
        }
        // A null sink that was stopped renders the time it missed as fast as it can once it goes
        // on (the program gives it silence for that, being at real time already); the recorder
        // starts once the sink keeps to real time again.
        if (stall.how == Stall::kServerStopped) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const std::optional<ChirpMark> after = ChirpHeardAgain(audio, recorder);
        ASSERT_TRUE(after) << "the chirp is not heard again";
        EXPECT_LE(std::fabs(OffsetFromRealTime(*before, *after, what)), toleranceSeconds);
        EXPECT_EQ(countOf(LOST_LINE), nLost + (stall.bSaid ? 1 : 0));
        EXPECT_EQ(countOf(BACK_LINE), nBack + (stall.bSaid ? 1 : 0));
    }
}

}  // namespace demo_e2e
