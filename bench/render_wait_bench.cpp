// How long the audio thread waits for the mixer while the program's threads control it. An audio
// thread (real-time scheduling when the system grants it, as the PulseAudio output's) renders 128
// looping voices 256 frames at a time at real-time pace for 2 s; meanwhile two threads each make a
// control call every millisecond: one sets volumes and pans and reads play cursors, the other
// writes a stream's next block through Lock and Unlock, plays and stops a one-shot, and ten times a
// second loads a decoded sound of 4 MiB of float data (Lock, write, Unlock of the whole buffer).
// The peer is the same render with no control calls. Counters: the longest wait (µs), the waits of
// 50 µs or more, the waits in all; the histogram of the waits goes to stderr. The goal: the longest
// wait under 50 µs.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_sound.h"

namespace {

constexpr DWORD kRate = 44100;
constexpr int kVoices = 128;
constexpr DWORD kVoiceBytes = kRate / 2 * 4;  // half a second of 16-bit stereo each
constexpr DWORD kRenderFrames = 256;
constexpr DWORD kDecodedBytes = 4u << 20;  // a decoded sound, float stereo
constexpr auto kRunTime = std::chrono::seconds(2);
constexpr auto kControlPeriod = std::chrono::milliseconds(1);

IDirectSoundBuffer* MakeBuffer(IDirectSound8* ds, const WAVEFORMATEX& format, DWORD bytes, int seed) {
    IDirectSoundBuffer* b = nullptr;
    if (FAILED(test_support::CreateBuffer(
            ds, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2, &format, bytes, &b)))
        return nullptr;
    void* p = nullptr;
    DWORD n = 0;
    if (SUCCEEDED(b->Lock(0, bytes, &p, &n, nullptr, nullptr, 0))) {
        auto* s = static_cast<int16_t*>(p);
        for (DWORD i = 0; i < n / 2; ++i)
            s[i] = static_cast<int16_t>(((i * 7919u + seed * 104729u) & 0x3FFF) - 0x2000);
        b->Unlock(p, n, nullptr, 0);
    }
    return b;
}

// Real-time scheduling for the calling thread where the system grants it; whether it did.
bool TryRealTime() {
    sched_param p{};
    p.sched_priority = 10;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

void BM_RenderWaits(benchmark::State& state) {
    const bool controls = state.range(0) != 0;
    IDirectSound8* ds = nullptr;
    if (!dsound_test::SelectOutput("offline") || FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) {
        state.SkipWithError("no offline DirectSound");
        return;
    }
    const WAVEFORMATEX pcm = test_support::PcmFormat(2, kRate, 16);
    const WAVEFORMATEX flt = test_support::PcmFormat(2, kRate, 32, true);
    std::vector<IDirectSoundBuffer*> voices;
    for (int v = 0; v < kVoices; ++v) {
        IDirectSoundBuffer* b = MakeBuffer(ds, pcm, kVoiceBytes, v);
        if (b == nullptr) continue;
        b->SetCurrentPosition(static_cast<DWORD>(v) * 4 * 997 % kVoiceBytes);
        b->Play(0, 0, DSBPLAY_LOOPING);
        voices.push_back(b);
    }
    IDirectSoundBuffer* decoded = MakeBuffer(ds, flt, kDecodedBytes, 1);
    IDirectSoundBuffer* shot = MakeBuffer(ds, pcm, 8192, 2);
    if (voices.size() != kVoices || decoded == nullptr || shot == nullptr) {
        state.SkipWithError("buffers not made");
        return;
    }
    bool realTime = false;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        if (controls) {
            threads.emplace_back([&] {  // volumes, pans, cursors
                auto next = std::chrono::steady_clock::now();
                for (unsigned i = 0; !stop.load(); ++i) {
                    IDirectSoundBuffer* b = voices[i % kVoices];
                    b->SetVolume(-static_cast<LONG>(i % 2000));
                    b->SetPan(static_cast<LONG>(i % 2001) - 1000);
                    DWORD play = 0, write = 0;
                    b->GetCurrentPosition(&play, &write);
                    next += kControlPeriod;
                    std::this_thread::sleep_until(next);
                }
            });
            threads.emplace_back([&] {  // a stream's block, a one-shot, a decoded sound
                auto next = std::chrono::steady_clock::now();
                for (unsigned i = 0; !stop.load(); ++i) {
                    IDirectSoundBuffer* stream = voices[0];
                    const DWORD at = (i * 4096u) % kVoiceBytes;
                    void* p1 = nullptr;
                    void* p2 = nullptr;
                    DWORD n1 = 0, n2 = 0;
                    if (SUCCEEDED(stream->Lock(at, 4096, &p1, &n1, &p2, &n2, 0))) {
                        std::memset(p1, 0, n1);
                        stream->Unlock(p1, n1, p2, n2);
                    }
                    if (i % 2 == 0)
                        shot->Play(0, 0, 0);
                    else
                        shot->Stop();
                    if (i % 100 == 0 &&
                        SUCCEEDED(decoded->Lock(0, kDecodedBytes, &p1, &n1, nullptr, nullptr, 0))) {
                        std::memset(p1, 0, n1);
                        decoded->Unlock(p1, n1, nullptr, 0);
                    }
                    next += kControlPeriod;
                    std::this_thread::sleep_until(next);
                }
            });
        }
        std::thread audio([&] {
            realTime = TryRealTime();
            std::vector<int16_t> out(2 * kRenderFrames);
            const auto period = std::chrono::nanoseconds(1000000000LL * kRenderFrames / kRate);
            const auto end = std::chrono::steady_clock::now() + kRunTime;
            for (auto next = std::chrono::steady_clock::now(); next < end; next += period) {
                dsound_test::Render(ds, out.data(), kRenderFrames);
                benchmark::DoNotOptimize(out.data());
                std::this_thread::sleep_until(next + period);
            }
        });
        audio.join();
        stop.store(true);
        for (std::thread& t : threads) t.join();
    }
    const dsound_test::RenderWaits waits = dsound_test::RenderLockWaits(ds);
    uint64_t all = 0, over50 = 0;
    for (size_t i = 0; i < waits.counts.size(); ++i) {
        all += waits.counts[i];
        if (i >= 6) over50 += waits.counts[i];  // from 32-64 µs on: 50 µs or more, within a bucket
    }
    state.counters["longest_wait_us"] = static_cast<double>(waits.longestNs) / 1000.0;
    state.counters["waits"] = static_cast<double>(all);
    state.counters["waits_32us_up"] = static_cast<double>(over50);
    state.counters["real_time"] = realTime ? 1 : 0;
    std::fprintf(stderr, "%s: %llu renders without a wait; waits under",
                 controls ? "with control calls" : "alone", static_cast<unsigned long long>(waits.unwaited));
    for (size_t i = 0; i < waits.counts.size(); ++i)
        if (waits.counts[i] != 0)
            std::fprintf(stderr, " %llu us: %llu,", 1ull << i,
                         static_cast<unsigned long long>(waits.counts[i]));
    std::fprintf(stderr, " longest %.1f us\n", static_cast<double>(waits.longestNs) / 1000.0);
    for (IDirectSoundBuffer* b : voices) b->Release();
    decoded->Release();
    shot->Release();
    ds->Release();
    dsound_test::SelectOutput("default");
}

BENCHMARK(BM_RenderWaits)
    ->ArgName("controls")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
