// What the test hooks cost a program: DirectSound buffer calls (SetVolume, GetStatus) with the hook
// null, as in every program (this one links no test seams), beside the same calls through a hook that
// takes a process-wide lock and counts each call, as the fault table once did on every operation.
// The device is the SDL2 output on SDL's dummy driver, so no audio server is needed. Repetitions are
// interleaved; the program ends with the ratios of the means (on stderr when the output is JSON or
// CSV).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "bench/bench_defaults.h"
#include "bench/means_reporter.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_hook.h"

namespace {

// The peer: every operation locks one process-wide mutex and counts itself, then goes on.
class LockingHook final : public dsound_internal::TestHook {
public:
    HRESULT CheckFault(dsound_internal::Op op) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_anCalls[static_cast<int>(op)];
        return DS_OK;
    }
    bool ConsumeRestoreFailure() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return false;
    }
    std::unique_ptr<dsound_internal::AudioOutput> CreateOutput() override { return nullptr; }

private:
    std::mutex m_mutex;
    std::array<int, dsound_internal::OP_COUNT> m_anCalls{};
};

// One device on SDL's dummy output with one stopped 16-bit stereo buffer.
class BenchWorld {
public:
    static BenchWorld& Get() {
        static BenchWorld world;
        return world;
    }
    IDirectSoundBuffer* Buffer() { return m_pBuffer; }

private:
    BenchWorld() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (DirectSoundCreate8(nullptr, &m_pDS, nullptr) != DS_OK ||
            m_pDS->SetCooperativeLevel(nullptr, DSSCL_PRIORITY) != DS_OK) {
            std::fprintf(stderr, "hook_cost_bench: no device on SDL's dummy output\n");
            exit(1);
        }
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = 44100;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = 4;
        wfx.nAvgBytesPerSec = 44100 * 4;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
        desc.dwBufferBytes = 44100 * 4;
        desc.lpwfxFormat = &wfx;
        if (m_pDS->CreateSoundBuffer(&desc, &m_pBuffer, nullptr) != DS_OK) {
            std::fprintf(stderr, "hook_cost_bench: no buffer\n");
            exit(1);
        }
    }

    IDirectSound8* m_pDS = nullptr;
    IDirectSoundBuffer* m_pBuffer = nullptr;
};

// Sets the peer's hook for the length of one benchmark run.
class HookFor {
public:
    explicit HookFor(bool bLocking) {
        if (bLocking) dsound_internal::g_pTestHook.store(&m_hook, std::memory_order_release);
    }
    ~HookFor() { dsound_internal::g_pTestHook.store(nullptr, std::memory_order_release); }

private:
    LockingHook m_hook;
};

void SetVolume(benchmark::State& state, bool bLocking) {
    IDirectSoundBuffer* pBuffer = BenchWorld::Get().Buffer();
    HookFor hook(bLocking);
    LONG lVolume = -100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pBuffer->SetVolume(lVolume));
        lVolume = -300 - lVolume;  // -100, -200, -100, ...: each call changes the volume
    }
}

void GetStatus(benchmark::State& state, bool bLocking) {
    IDirectSoundBuffer* pBuffer = BenchWorld::Get().Buffer();
    HookFor hook(bLocking);
    DWORD dwStatus = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pBuffer->GetStatus(&dwStatus));
        benchmark::DoNotOptimize(dwStatus);
    }
}

void BM_SetVolume(benchmark::State& state) { SetVolume(state, false); }
void BM_SetVolumeLockingHook(benchmark::State& state) { SetVolume(state, true); }
void BM_GetStatus(benchmark::State& state) { GetStatus(state, false); }
void BM_GetStatusLockingHook(benchmark::State& state) { GetStatus(state, true); }

BENCHMARK(BM_SetVolume);
BENCHMARK(BM_SetVolumeLockingHook);
BENCHMARK(BM_GetStatus);
BENCHMARK(BM_GetStatusLockingHook);

void PrintRatios(const bench::MeansReporter& means) {
    const auto ratio = [&](const char* a, const char* b) {
        double x = 0.0, y = 0.0;
        if (means.MeanOf(a, "time", &x) && means.MeanOf(b, "time", &y) && y > 0)
            means.Print("ratio time %s / %s = %.2f\n", a, b, x / y);
    };
    ratio("BM_SetVolume", "BM_SetVolumeLockingHook");
    ratio("BM_GetStatus", "BM_GetStatusLockingHook");
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::Initialize(argc, argv,
                           {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"}))
        return 1;
    BenchWorld::Get();
    bench::MeansReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
