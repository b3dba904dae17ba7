// Measuring sounds for the demo's end-to-end tests and the measures taken on a recording of them:
// a steady tone for the one-shot, a rising chirp for the stream (its frequency tells the position in
// the file), levels in dB, onsets, silences and frequencies found in the recorded samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace demo_e2e {

constexpr int SIG_RATE = 44100;
constexpr double SIG_PI = 3.14159265358979323846;

// The one-shot: a 1 kHz tone at -6 dBFS for 0.5 s, with a 1 ms rise so its onset is sharp.
constexpr double SIG_TONE_HZ = 1000.0;
constexpr double SIG_TONE_AMPLITUDE = 0.5;
constexpr double SIG_TONE_SECONDS = 0.5;
// The stream: a chirp at -6 dBFS rising linearly from SIG_CHIRP_START_HZ by SIG_CHIRP_HZ_PER_S.
constexpr double SIG_CHIRP_START_HZ = 300.0;
constexpr double SIG_CHIRP_HZ_PER_S = 60.0;
constexpr double SIG_CHIRP_SECONDS = 20.0;
constexpr double SIG_CHIRP_AMPLITUDE = 0.5;

inline double FullScaleRmsDb(double amplitude) { return 20.0 * std::log10(amplitude / std::sqrt(2.0)); }

// Little-endian 16-bit stereo PCM wave file, "fmt " then "data".
inline bool WriteStereoWave(const std::string& path, const std::vector<int16_t>& samples) {
    std::string bytes;
    auto put = [&bytes](uint32_t value, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    bytes += "RIFF";
    put(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(SIG_RATE, 4);
    put(SIG_RATE * 4, 4);
    put(4, 2);
    put(16, 2);
    bytes += "data";
    put(dataBytes, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile) return false;
    bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return (std::fclose(pFile) == 0) && bOk;
}

inline std::vector<int16_t> ToneSamples(double seconds = SIG_TONE_SECONDS) {
    const size_t nFrames = static_cast<size_t>(seconds * SIG_RATE);
    const size_t nRise = SIG_RATE / 1000;
    std::vector<int16_t> samples(nFrames * 2);
    for (size_t i = 0; i < nFrames; ++i) {
        double envelope = 1.0;
        if (i < nRise) envelope = static_cast<double>(i) / nRise;
        if (i + nRise > nFrames) envelope = static_cast<double>(nFrames - i) / nRise;
        double v = SIG_TONE_AMPLITUDE * envelope * std::sin(2.0 * SIG_PI * SIG_TONE_HZ * i / SIG_RATE);
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

inline std::vector<int16_t> ChirpSamples() {
    const size_t nFrames = static_cast<size_t>(SIG_CHIRP_SECONDS * SIG_RATE);
    std::vector<int16_t> samples(nFrames * 2);
    for (size_t i = 0; i < nFrames; ++i) {
        double t = static_cast<double>(i) / SIG_RATE;
        double phase = 2.0 * SIG_PI * (SIG_CHIRP_START_HZ * t + 0.5 * SIG_CHIRP_HZ_PER_S * t * t);
        double v = SIG_CHIRP_AMPLITUDE * std::sin(phase);
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767.0));
    }
    return samples;
}

// Position in the chirp file (seconds) for a measured frequency.
inline double ChirpPosition(double hz) { return (hz - SIG_CHIRP_START_HZ) / SIG_CHIRP_HZ_PER_S; }

using Recording = e2e::StereoRecording;

inline size_t FramesOf(double seconds) { return static_cast<size_t>(seconds * SIG_RATE); }
inline double SecondsOf(double frames) { return frames / SIG_RATE; }

// RMS level of the left channel over [frame, frame + frames), in dB of full scale; -200 for silence.
inline double LevelDb(const Recording& r, size_t frame, size_t frames) {
    if (frame >= r.Frames()) return -200.0;
    frames = std::min(frames, r.Frames() - frame);
    if (frames == 0) return -200.0;
    double sum = 0.0;
    for (size_t i = frame; i < frame + frames; ++i) {
        double v = r.samples[2 * i] / 32768.0;
        sum += v * v;
    }
    if (sum == 0.0) return -200.0;
    return 10.0 * std::log10(sum / static_cast<double>(frames));
}

constexpr size_t SIG_ONSET_WINDOW = SIG_RATE / 500;  // 2 ms

// First frame at or after `from` (and before `to`) where a 2 ms window rises above `thresholdDb`.
inline std::optional<size_t> FindOnset(const Recording& r, size_t from, size_t to, double thresholdDb) {
    to = std::min(to, r.Frames());
    for (size_t f = from; f + SIG_ONSET_WINDOW <= to; f += SIG_ONSET_WINDOW / 4) {
        if (LevelDb(r, f, SIG_ONSET_WINDOW) > thresholdDb) return f;
    }
    return std::nullopt;
}

// First frame at or after `from` where the level falls below `thresholdDb` and stays there for
// `holdFrames` (in 2 ms windows).
inline std::optional<size_t> FindSilence(const Recording& r, size_t from, size_t to, double thresholdDb,
                                         size_t holdFrames) {
    to = std::min(to, r.Frames());
    size_t quietSince = from;
    bool bQuiet = false;
    for (size_t f = from; f + SIG_ONSET_WINDOW <= to; f += SIG_ONSET_WINDOW) {
        if (LevelDb(r, f, SIG_ONSET_WINDOW) < thresholdDb) {
            if (!bQuiet) quietSince = f;
            bQuiet = true;
            if (f + SIG_ONSET_WINDOW - quietSince >= holdFrames) return quietSince;
        } else {
            bQuiet = false;
        }
    }
    return std::nullopt;
}

// Centre of the first window (of `window` frames, stepped by a tenth of it) at or after `from` whose
// level is below `thresholdDb` (bFalling) or above it. Long windows keep a tone's ripple out of it.
inline std::optional<size_t> FindCrossing(const Recording& r, size_t from, size_t to, double thresholdDb,
                                          bool bFalling, size_t window = SIG_RATE / 50) {
    to = std::min(to, r.Frames());
    for (size_t f = from; f + window <= to; f += window / 10) {
        double level = LevelDb(r, f, window);
        if (bFalling ? level < thresholdDb : level > thresholdDb) return f + window / 2;
    }
    return std::nullopt;
}

// Frequency of the left channel over a window, from its zero crossings (upward, interpolated).
// Meant for one clean tone well above the noise; nullopt when there are too few crossings. A dropout
// of the audio server (frames of silence when the program's stream ran dry under load, or a few
// frames lost) inside the window makes one or two intervals between crossings far longer or shorter
// than the others, and a count over the whole window then reads a tone off by a second of the chirp:
// only the intervals within CROSSING_TOLERANCE of their median count.
constexpr double CROSSING_TOLERANCE = 0.03;  // a chirp's period changes by under 0.5% in 20 ms
inline std::optional<double> FrequencyHz(const Recording& r, size_t frame, size_t frames) {
    if (frame + frames > r.Frames()) return std::nullopt;
    std::vector<double> crossings;
    for (size_t i = frame + 1; i < frame + frames; ++i) {
        double a = r.samples[2 * (i - 1)];
        double b = r.samples[2 * i];
        if (a < 0.0 && b >= 0.0) crossings.push_back(static_cast<double>(i - 1) + (-a) / (b - a));
    }
    if (crossings.size() < 3) return std::nullopt;
    std::vector<double> intervals;
    for (size_t i = 1; i < crossings.size(); ++i) intervals.push_back(crossings[i] - crossings[i - 1]);
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int nKept = 0;
    for (double d : intervals) {
        if (std::fabs(d - median) <= CROSSING_TOLERANCE * median) {
            sum += d;
            ++nKept;
        }
    }
    if (nKept < 2) return std::nullopt;
    return nKept * static_cast<double>(SIG_RATE) / sum;
}

// Where in the chirp file the recording is at `frame`, from a 20 ms window centred there.
inline std::optional<double> ChirpPositionAt(const Recording& r, size_t frame) {
    const size_t nWindow = SIG_RATE / 50;
    if (frame < nWindow / 2) return std::nullopt;
    auto hz = FrequencyHz(r, frame - nWindow / 2, nWindow);
    if (!hz) return std::nullopt;
    return ChirpPosition(*hz);
}

}  // namespace demo_e2e
