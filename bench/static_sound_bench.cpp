// StaticSound on the offline output: the demo's key 1 (Play, which sends the previous play into its
// stop fade, then one Update pass) for pools of 2 to 256 voices, Play stealing from a full pool, and
// beside them the same DirectSound buffer calls made directly on one buffer. Loading N voices beside
// loading N one-voice sounds, with the resident memory each costs. Repetitions are interleaved; the
// program ends with the ratios of the means (on stderr when the output is JSON or CSV).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_defaults.h"
#include "bench/means_reporter.h"
#include "platform/debug/debug_report.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"

namespace {

constexpr DWORD BENCH_FRAMES = 270000;  // about 1 MiB of 44100 Hz 16-bit stereo
constexpr LONG BENCH_VOLUME = -100;
constexpr DWORD BENCH_UNCHANGED = 0xFFFFFFFF;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A device on the offline output whose base directory holds sound\test.wav (a 441 Hz tone).
class BenchWorld {
public:
    static BenchWorld& Get() {
        static BenchWorld world;
        return world;
    }
    SoundDevice* Device() { return m_pDevice; }
    IDirectSound8* DirectSound() { return m_pDS; }

private:
    BenchWorld() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bexaro-static-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            perror("static_sound_bench: mkdtemp");
            exit(1);
        }
        m_strDir = name.data();
        mkdir((m_strDir + "/sound").c_str(), 0700);
        m_strFile = m_strDir + "/sound/test.wav";

        const uint32_t dataBytes = BENCH_FRAMES * 4;
        std::vector<uint8_t> wav;
        PutId(wav, "RIFF");
        Put32(wav, 4 + 24 + 8 + dataBytes);
        PutId(wav, "WAVE");
        PutId(wav, "fmt ");
        Put32(wav, 16);
        Put32(wav, 1 | (2u << 16));  // PCM, 2 channels
        Put32(wav, 44100);
        Put32(wav, 44100 * 4);
        Put32(wav, 4 | (16u << 16));  // block 4, 16 bits
        PutId(wav, "data");
        Put32(wav, dataBytes);
        for (DWORD n = 0; n < BENCH_FRAMES; ++n) {
            auto s =
                static_cast<uint16_t>(static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * n / 100))));
            for (int c = 0; c < 2; ++c) {
                wav.push_back(static_cast<uint8_t>(s));
                wav.push_back(static_cast<uint8_t>(s >> 8));
            }
        }
        FILE* f = fopen(m_strFile.c_str(), "wb");
        if (f == nullptr || fwrite(wav.data(), 1, wav.size(), f) != wav.size()) {
            perror("static_sound_bench: writing the sound");
            exit(1);
        }
        fclose(f);

        std::string commandLine = m_strDir + "/bexaro";
        for (char& c : commandLine)
            if (c == '/') c = '\\';
        kernel_test::SetCommandLine(commandLine.c_str());
        dsound_test::SelectOutput("offline");
        m_pDevice = new SoundDevice(2, 44100, 16);
        if (FAILED(
                m_pDevice->Initialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)), DSSCL_PRIORITY))) {
            fprintf(stderr, "static_sound_bench: no offline DirectSound\n");
            exit(1);
        }
        m_pDS = m_pDevice->AcquireDirectSound();
    }
    ~BenchWorld() {
        m_pDS->Release();
        delete m_pDevice;
        unlink(m_strFile.c_str());
        rmdir((m_strDir + "/sound").c_str());
        rmdir(m_strDir.c_str());
    }

    std::string m_strDir;
    std::string m_strFile;
    SoundDevice* m_pDevice = nullptr;
    IDirectSound8* m_pDS = nullptr;
};

long ResidentAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return -1;
}

std::unique_ptr<StaticSound> LoadedSound(DWORD dwVoices) {
    auto pSound = std::make_unique<StaticSound>(BenchWorld::Get().Device(), "sound\\test.wav", dwVoices);
    if (FAILED(pSound->Load())) {
        fprintf(stderr, "static_sound_bench: Load failed\n");
        exit(1);
    }
    return pSound;
}

// The demo's key 1, once per pass of the main loop.
void BM_KeyOne(benchmark::State& state) {
    auto pSound = LoadedSound(static_cast<DWORD>(state.range(0)));
    for (auto _ : state) {
        pSound->Play(0, 0, BENCH_VOLUME, BENCH_UNCHANGED, 0, 0);
        pSound->Update(1.0f);
    }
}
BENCHMARK(BM_KeyOne)->Arg(2)->Arg(16)->Arg(256);

// Every voice in use and overlap on: each Play steals the voice started longest ago.
void BM_StealFullPool(benchmark::State& state) {
    const auto dwVoices = static_cast<DWORD>(state.range(0));
    auto pSound = LoadedSound(dwVoices);
    pSound->SetOverlap(1);
    for (DWORD i = 0; i < dwVoices; ++i)
        pSound->Play(0, DSBPLAY_LOOPING, BENCH_VOLUME, BENCH_UNCHANGED, 0, 0);
    for (auto _ : state) pSound->Play(0, DSBPLAY_LOOPING, BENCH_VOLUME, BENCH_UNCHANGED, 0, 0);
}
BENCHMARK(BM_StealFullPool)->Arg(2)->Arg(256);

// The peer: the buffer calls that one key-1 pass makes, straight on a buffer.
void BM_RawBufferCalls(benchmark::State& state) {
    auto pSound = LoadedSound(1);
    IDirectSound8* pDS = BenchWorld::Get().DirectSound();
    WAVEFORMATEX wfx = {WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    DSBUFFERDESC dsbd = {};
    dsbd.dwSize = sizeof(DSBUFFERDESC);
    dsbd.dwFlags = DSBCAPS_LOCDEFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    dsbd.dwBufferBytes = BENCH_FRAMES * 4;
    dsbd.lpwfxFormat = &wfx;
    IDirectSoundBuffer* pDSB = nullptr;
    if (FAILED(pDS->CreateSoundBuffer(&dsbd, &pDSB, nullptr))) {
        state.SkipWithError("CreateSoundBuffer failed");
        return;
    }
    DWORD dwStatus = 0;
    for (auto _ : state) {
        pDSB->GetStatus(&dwStatus);  // taking the voice
        pDSB->Stop();
        pDSB->SetCurrentPosition(0);
        pDSB->GetStatus(&dwStatus);  // lost?
        pDSB->SetVolume(BENCH_VOLUME);
        pDSB->SetPan(0);
        pDSB->Play(0, 0, 0);
        pDSB->GetStatus(&dwStatus);  // the Update pass
        pDSB->SetVolume(BENCH_VOLUME - 4750);
    }
    pDSB->Release();
}
BENCHMARK(BM_RawBufferCalls);

// Loading one sound of N voices; the counter is the resident memory it holds once loaded.
void BM_LoadVoices(benchmark::State& state) {
    const auto dwVoices = static_cast<DWORD>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(LoadedSound(dwVoices));
    long lBefore = ResidentAnonKiB();
    auto pHeld = LoadedSound(dwVoices);
    state.counters["resident_kib"] = static_cast<double>(ResidentAnonKiB() - lBefore);
}
BENCHMARK(BM_LoadVoices)->Arg(16)->Unit(benchmark::kMillisecond);

// The peer: N sounds of one voice each.
void BM_LoadSeparate(benchmark::State& state) {
    const auto dwSounds = static_cast<DWORD>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<StaticSound>> sounds;
        for (DWORD i = 0; i < dwSounds; ++i) sounds.push_back(LoadedSound(1));
    }
    long lBefore = ResidentAnonKiB();
    std::vector<std::unique_ptr<StaticSound>> held;
    for (DWORD i = 0; i < dwSounds; ++i) held.push_back(LoadedSound(1));
    state.counters["resident_kib"] = static_cast<double>(ResidentAnonKiB() - lBefore);
}
BENCHMARK(BM_LoadSeparate)->Arg(16)->Unit(benchmark::kMillisecond);

// The ratios of the means of time per iteration and of resident memory.
void PrintRatios(const bench::MeansReporter& means) {
    const auto ratio = [&](const char* counter, const char* what, const char* a, const char* b) {
        double x = 0.0, y = 0.0;
        if (means.MeanOf(a, counter, &x) && means.MeanOf(b, counter, &y) && y > 0)
            means.Print("ratio %s %s / %s = %.2f\n", what, a, b, x / y);
    };
    ratio("time", "time", "BM_KeyOne/256", "BM_KeyOne/2");
    ratio("time", "time", "BM_StealFullPool/256", "BM_StealFullPool/2");
    ratio("time", "time", "BM_KeyOne/2", "BM_RawBufferCalls");
    ratio("time", "time", "BM_LoadSeparate/16", "BM_LoadVoices/16");
    ratio("resident_kib", "memory", "BM_LoadSeparate/16", "BM_LoadVoices/16");
}

}  // namespace

int main(int argc, char** argv) {
    debug_test::SetSink([](const std::string&) { return 0; });
    if (!bench::Initialize(argc, argv,
                           {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true", "--benchmark_counters_tabular=true"}))
        return 1;
    BenchWorld::Get();
    bench::MeansReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
