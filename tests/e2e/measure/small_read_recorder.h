// The measuring tools' recorder: the null sink's monitor read in small reads, every sample kept with
// the time its first frame was captured, and what they find in it. Not a test.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/e2e/demo_run.h"

namespace measure {

using demo_e2e::MonotonicSeconds;
constexpr int kRate = 44100;
constexpr size_t kReadFrames = 32;

// Records cap.monitor in small reads; keeps every sample and, per read, when it came back.
class SmallReadRecorder {
public:
    explicit SmallReadRecorder(size_t readFrames = kReadFrames) : m_readFrames(readFrames) {}
    bool Start() {
        pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, kRate, 2};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(m_readFrames * 4);
        int error = 0;
        m_pStream = pa_simple_new(nullptr, "latency-recorder", PA_STREAM_RECORD, "cap.monitor", "record",
                                  &sampleFormat, nullptr, &attr, &error);
        if (m_pStream == nullptr) {
            std::fprintf(stderr, "recorder: %s\n", pa_strerror(error));
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        m_bQuit = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_pStream) pa_simple_free(m_pStream);
        m_pStream = nullptr;
    }
    ~SmallReadRecorder() { Stop(); }

    size_t Frames() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size() / 2;
    }
    // The monotonic time at which frame 0 was captured: the earliest (read time - frames so far).
    double Start0() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dStart;
    }
    std::vector<int16_t> Samples(size_t from, size_t to) {
        std::lock_guard<std::mutex> lock(m_mutex);
        to = std::min(to, m_samples.size() / 2);
        if (from >= to) return {};
        return std::vector<int16_t>(m_samples.begin() + 2 * from, m_samples.begin() + 2 * to);
    }

private:
    void Run() {
        std::vector<int16_t> buf(m_readFrames * 2);
        while (!m_bQuit) {
            int error = 0;
            if (pa_simple_read(m_pStream, buf.data(), buf.size() * 2, &error) < 0) return;
            const double now = MonotonicSeconds();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_samples.insert(m_samples.end(), buf.begin(), buf.end());
            const double start = now - static_cast<double>(m_samples.size() / 2) / kRate;
            if (m_samples.size() / 2 == m_readFrames || start < m_dStart) m_dStart = start;
        }
    }

    const size_t m_readFrames;
    pa_simple* m_pStream = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_bQuit{false};
    std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    double m_dStart = 0.0;
};

inline bool WaitFor(const std::function<bool()>& condition, double seconds) {
    const double end = MonotonicSeconds() + seconds;
    while (MonotonicSeconds() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// First frame in [from, to) whose left sample's magnitude exceeds `threshold`.
inline std::optional<size_t> Onset(SmallReadRecorder& rec, size_t from, size_t to, int threshold) {
    std::vector<int16_t> s = rec.Samples(from, to);
    for (size_t i = 0; i < s.size() / 2; ++i)
        if (std::abs(static_cast<int>(s[2 * i])) > threshold) return from + i;
    return std::nullopt;
}

inline double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0.0;
    const double pos = p * static_cast<double>(v.size() - 1);
    const size_t lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace measure
