// A run of the real demo for the end-to-end tests: both servers, the recorder, the program with the
// measuring sounds in place of its own, keys marked at the recorded frame where they were sent, and
// bounded waits on the recording.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/demo_signal.h"
#include "tests/e2e/harness.h"

namespace demo_e2e {

// The sound output's note that it keeps more sound queued after the server ran dry: no failure, and
// a busy machine may bring it at any time.
inline bool IsOutputGrowthNote(const std::string& line) {
    return line.rfind("bexaro: the audio output ran short of sound; it keeps ", 0) == 0;
}

inline bool IsTraceLine(const std::string& line) {
    return line.rfind("Notify:", 0) == 0 || line.rfind("Progress:", 0) == 0;
}

// Every line of stderr that is neither one of the stream's trace lines nor the output's growth note.
inline std::vector<std::string> FailureReports(const std::vector<std::string>& lines) {
    std::vector<std::string> failures;
    for (const std::string& line : lines) {
        if (IsTraceLine(line) || IsOutputGrowthNote(line)) continue;
        failures.push_back(line);
    }
    return failures;
}

// The stream's trace lines among them: none unless the program was asked for them (BEXARO_TRACE).
inline size_t TraceLineCount(const std::vector<std::string>& lines) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), IsTraceLine));
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Which of the program's sounds the test puts in place before the start.
struct SoundSetup {
    bool bTone = true;   // sound/test.wav: the steady tone (else the demo's own, unless removed)
    bool bChirp = true;  // sound/teststream.wav: the chirp
    bool bRemoveTone = false;
    bool bRemoveChirp = false;
    std::string brokenStream;  // when not empty: these bytes as sound/teststream.wav
};

inline void InstallSounds(const e2e::Program& program, const SoundSetup& setup) {
    if (setup.bTone) {
        ASSERT_TRUE(WriteStereoWave(program.SoundPath("test.wav"), ToneSamples()));
    }
    if (setup.bChirp) {
        ASSERT_TRUE(WriteStereoWave(program.SoundPath("teststream.wav"), ChirpSamples()));
    }
    if (setup.bRemoveTone) std::remove(program.SoundPath("test.wav").c_str());
    if (setup.bRemoveChirp) std::remove(program.SoundPath("teststream.wav").c_str());
    if (!setup.brokenStream.empty()) {
        FILE* pFile = std::fopen(program.SoundPath("teststream.wav").c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(setup.brokenStream.data(), 1, setup.brokenStream.size(), pFile);
        std::fclose(pFile);
    }
}

// Waits (bounded) until the recording holds `frame` frames, and returns it.
inline Recording RecordedUpTo(const e2e::Recorder& recorder, size_t frame, double maxSeconds = 15.0) {
    e2e::WaitUntil([&] { return recorder.FramesSoFar() >= frame; }, maxSeconds);
    return recorder.Read();
}

inline double MonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Maps wall-clock time to recorded frames. The recorder writes in blocks, so the file's length at a
// moment lags the capture by up to a block; polling it every millisecond and keeping the smallest
// (time - frames / rate) gives the time of frame 0 to within the recorder's own latency.
class RecordingClock {
public:
    explicit RecordingClock(const e2e::Recorder& recorder) : m_recorder(recorder) {
        m_thread = std::thread([this] {
            while (!m_bQuit.load()) {
                size_t frames = m_recorder.FramesSoFar();
                double now = MonotonicSeconds();
                if (frames > 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    double start = now - SecondsOf(static_cast<double>(frames));
                    if (!m_bHaveStart || start < m_dStart) m_dStart = start;
                    m_bHaveStart = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll period, not a wait
            }
        });
    }
    ~RecordingClock() {
        m_bQuit.store(true);
        m_thread.join();
    }
    RecordingClock(const RecordingClock&) = delete;
    RecordingClock& operator=(const RecordingClock&) = delete;

    // The recorded frame that was being captured at `time`.
    size_t FrameAt(double time) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bHaveStart) return m_recorder.FramesSoFar();
        double frames = (time - m_dStart) * SIG_RATE;
        return frames > 0 ? static_cast<size_t>(frames) : 0;
    }
    // The time at which recorded frame `frame` was captured.
    double TimeAt(size_t frame) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dStart + SecondsOf(static_cast<double>(frame));
    }

private:
    const e2e::Recorder& m_recorder;
    std::mutex m_mutex;
    double m_dStart = 0.0;
    bool m_bHaveStart = false;
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};

// Sends one key and returns the recorded frame at the moment it was sent (just before xdotool runs,
// so its start-up time counts toward a latency).
inline size_t SendKeyMarked(const std::string& display, RecordingClock* pClock, const std::string& key) {
    double sent = MonotonicSeconds();
    EXPECT_TRUE(e2e::SendKeys(display, {key})) << key;
    return pClock->FrameAt(sent);
}

// Level of the stream or tone when it sounds at the demo's volume (-1 dB).
inline double ExpectedLevelDb(double amplitude) { return FullScaleRmsDb(amplitude) - 1.0; }

// Waits (bounded) until the server lists at least one playing client, the program's output.
inline bool WaitOutputConnected(const e2e::AudioServer& audio, double seconds = 10.0) {
    return e2e::WaitUntil(
        [&] {
            return !audio.Pactl({"list", "short", "sink-inputs"}).out.empty();
        },
        seconds);
}

// Waits (bounded) until stderr holds the lines of `expected` as a run, in order.
inline bool WaitForLines(e2e::Program& program, const std::vector<std::string>& expected, double seconds) {
    return e2e::WaitUntil(
        [&] {
            std::vector<std::string> lines = program.StderrLines();
            return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
        },
        seconds);
}

// True when the legend's lower lines (SPACE and ENTER, at y 140 and 160) show dark text pixels.
inline bool LegendLowerLinesPainted(e2e::XClient& client, unsigned long window) {
    e2e::XClient::Image image = client.Screenshot(window);
    for (int y = 140; y < 180; ++y) {
        for (int x = 40; x < 260; ++x) {
            if (image.Dark(x, y)) return true;
        }
    }
    return false;
}

// Below this the output counts as silent: 60 dB under the playing level.
constexpr double SIG_SILENCE_DB = -72.0;
// Above this a sound has started (20 dB under the playing level).
constexpr double SIG_ONSET_DB = -30.0;

}  // namespace demo_e2e
