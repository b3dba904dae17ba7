// The decoder beside its peers, on files written by libsndfile from our own music-like signal:
// - decoding a 10 s file of each encoding through the sounds' source, beside libsndfile's own
//   sf_readf_float of the same file in the same reads (our overhead only);
// - StaticSound's Load of a 60 s Ogg Vorbis, FLAC and MP3 file on the offline output, beside
//   SDL_mixer's Mix_LoadWAV of the same file;
// - a stream's whole-ring fill of the Ogg Vorbis file (Play from the start), on the calling thread;
// - one segment of a streamed Ogg Vorbis file (3/16 s at 44.1 kHz stereo, what the worker decodes
//   per refill), as a share of the segment's duration;
// - a looping Ogg Vorbis stream rendered for ten minutes on the offline output: the resident memory
//   after the first minute and after the tenth.
// The program ends with the ratios of the means.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>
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
#include "platform/dsound/dsound.h"
#include "soundlib/device.h"
#include "soundlib/sound_source.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "tests/support/encoded_sound.h"
#include "tests/support/offline_sound.h"
#include "tests/support/stream_sound_probe.h"

namespace {

// The encodings of the decoding benchmark, by index (the benchmark's argument).
const char* const kDecoded[] = {"flac16", "flac24", "vorbis", "opus", "mp3", "ima_adpcm", "ms_adpcm", "ulaw"};
// The encodings loaded whole beside SDL_mixer.
const char* const kLoaded[] = {"vorbis", "flac16", "mp3"};
constexpr DWORD kReadFrames = 8268;  // a stream's segment at 44.1 kHz

const test_support::Encoding& EncodingNamed(const char* pszName) {
    for (const test_support::Encoding& e : test_support::Encodings())
        if (std::string(e.pszName) == pszName) return e;
    std::fprintf(stderr, "decoder_bench: no encoding %s\n", pszName);
    exit(1);
}

// Music, roughly: three detuned partials of a chord that changes every second, and a little noise.
std::vector<float> Music(int nRate, double dSeconds) {
    const int nFrames = static_cast<int>(nRate * dSeconds);
    std::vector<float> out(static_cast<size_t>(nFrames) * 2);
    uint32_t noise = 12345;
    const double roots[] = {220.0, 246.9, 196.0, 261.6};
    for (int i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / nRate;
        const double f = roots[(i / nRate) % 4];
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        const double l = 0.2 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * f * 1.5 * t) + n;
        const double r =
            0.2 * std::sin(2 * M_PI * f * 1.002 * t) + 0.12 * std::sin(2 * M_PI * f * 2.0 * t) + n;
        out[2 * static_cast<size_t>(i)] = static_cast<float>(l);
        out[2 * static_cast<size_t>(i) + 1] = static_cast<float>(r);
    }
    return out;
}

long ResidentAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// The files, an offline device whose base directory holds them, and SDL_mixer on the dummy driver.
class BenchWorld {
public:
    static BenchWorld& Get() {
        static BenchWorld world;
        return world;
    }
    SoundDevice* Device() { return m_pDevice; }
    IDirectSound8* DirectSound() { return m_pDS; }
    std::string Path(const char* pszName, int nSeconds) const {
        return m_strDir + "/sound/" + pszName + "-" + std::to_string(nSeconds);
    }
    std::string Relative(const char* pszName, int nSeconds) const {
        return std::string("sound\\") + pszName + "-" + std::to_string(nSeconds);
    }

private:
    BenchWorld() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bexaro-decoder-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            perror("decoder_bench: mkdtemp");
            exit(1);
        }
        m_strDir = name.data();
        mkdir((m_strDir + "/sound").c_str(), 0700);
        for (const char* pszName : kDecoded) Write(pszName, 10);
        for (const char* pszName : kLoaded) Write(pszName, 60);

        // The device's base directory is the executable's folder: the files are found by absolute
        // paths instead, through the relative names' absolute form.
        dsound_test::SelectOutput("offline");
        kernel_test::InstallCountingSleep();
        m_pDevice = new SoundDevice(2, 44100, 16);
        if (FAILED(
                m_pDevice->Initialize(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)), DSSCL_PRIORITY))) {
            std::fprintf(stderr, "decoder_bench: no offline device\n");
            exit(1);
        }
        m_pDS = m_pDevice->AcquireDirectSound();

        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            std::fprintf(stderr, "decoder_bench: SDL_mixer: %s\n", SDL_GetError());
            exit(1);
        }
        Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
    }
    void Write(const char* pszName, int nSeconds) {
        const test_support::Encoding& e = EncodingNamed(pszName);
        const std::vector<uint8_t> bytes = test_support::EncodeSound(e, 2, Music(e.nRate, nSeconds));
        FILE* f = std::fopen(Path(pszName, nSeconds).c_str(), "wb");
        if (f == nullptr || bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            std::fprintf(stderr, "decoder_bench: cannot write %s\n", pszName);
            exit(1);
        }
        std::fclose(f);
    }

    std::string m_strDir;
    SoundDevice* m_pDevice = nullptr;
    IDirectSound8* m_pDS = nullptr;
};

// Decodes the 10 s file whole through the sounds' source, a segment's frames a read.
void BM_SourceDecode(benchmark::State& state) {
    const std::string path = BenchWorld::Get().Path(kDecoded[state.range(0)], 10);
    std::vector<float> buffer(kReadFrames * 2);
    for (auto _ : state) {
        SoundSource* pSource = nullptr;
        if (FAILED(OpenSoundSource(path.c_str(), &pSource))) {
            state.SkipWithError("open");
            return;
        }
        DWORD dwFrames = 0;
        do {
            pSource->ReadFrames(buffer.data(), kReadFrames, &dwFrames);
        } while (dwFrames == kReadFrames);
        delete pSource;
    }
    state.SetLabel(kDecoded[state.range(0)]);
}
BENCHMARK(BM_SourceDecode)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// The peer: libsndfile's sf_readf_float of the same file in the same reads.
void BM_SfReadfFloat(benchmark::State& state) {
    const std::string path = BenchWorld::Get().Path(kDecoded[state.range(0)], 10);
    std::vector<float> buffer(kReadFrames * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* pFile = sf_open(path.c_str(), SFM_READ, &info);
        if (pFile == nullptr) {
            state.SkipWithError("sf_open");
            return;
        }
        while (sf_readf_float(pFile, buffer.data(), kReadFrames) == kReadFrames) {
        }
        sf_close(pFile);
    }
    state.SetLabel(kDecoded[state.range(0)]);
}
BENCHMARK(BM_SfReadfFloat)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// StaticSound's Load of the 60 s file (open, decode into the sample memory), then its release.
void BM_Load(benchmark::State& state) {
    const std::string path = BenchWorld::Get().Path(kLoaded[state.range(0)], 60);
    for (auto _ : state) {
        StaticSound sound(BenchWorld::Get().Device(), path.c_str(), 1);
        if (FAILED(sound.Load())) {
            state.SkipWithError("Load");
            return;
        }
    }
    state.SetLabel(kLoaded[state.range(0)]);
}
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The peer: SDL_mixer's Mix_LoadWAV of the same file (decoded and converted to the device's format).
void BM_MixLoadWAV(benchmark::State& state) {
    const std::string path = BenchWorld::Get().Path(kLoaded[state.range(0)], 60);
    for (auto _ : state) {
        Mix_Chunk* pChunk = Mix_LoadWAV(path.c_str());
        if (pChunk == nullptr) {
            state.SkipWithError(Mix_GetError());
            return;
        }
        Mix_FreeChunk(pChunk);
    }
    state.SetLabel(kLoaded[state.range(0)]);
}
BENCHMARK(BM_MixLoadWAV)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One segment of the streamed Ogg Vorbis file, as the worker reads it, wrapping at the end.
void BM_VorbisSegment(benchmark::State& state) {
    const std::string path = BenchWorld::Get().Path("vorbis", 10);
    SoundSource* pSource = nullptr;
    if (FAILED(OpenSoundSource(path.c_str(), &pSource))) {
        state.SkipWithError("open");
        return;
    }
    std::vector<float> buffer(kReadFrames * 2);
    for (auto _ : state) {
        DWORD dwFrames = 0;
        pSource->ReadFrames(buffer.data(), kReadFrames, &dwFrames);
        if (dwFrames < kReadFrames) pSource->SeekFrame(0);
    }
    delete pSource;
    // The counter is the share of the segment's 3/16 s that decoding it takes.
    state.counters["share_of_segment"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (static_cast<double>(kReadFrames) / 44100.0),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VorbisSegment)->Unit(benchmark::kMicrosecond);

// A stream's Play of the Ogg Vorbis file from the start: its rewind and the whole-ring fill (3 s of
// audio decoded on the application's thread), as Create's first fill.
void BM_VorbisRingFill(benchmark::State& state) {
    BenchWorld& world = BenchWorld::Get();
    StreamSound stream(world.Device(), world.Path("vorbis", 10).c_str());
    if (FAILED(stream.Create())) {
        state.SkipWithError("Create");
        return;
    }
    for (auto _ : state) stream.Play(0, 0, 0, 0xFFFFFFFF, 0, 0);
    stream.Stop();
}
BENCHMARK(BM_VorbisRingFill)->Unit(benchmark::kMillisecond);

// Ten minutes of a looping Ogg Vorbis stream (the 10 s file, 60 passes) on the offline output,
// rendered in pieces with the stream's lock held and the worker drained after each, as the tests do.
void BM_StreamTenMinutes(benchmark::State& state) {
    BenchWorld& world = BenchWorld::Get();
    for (auto _ : state) {
        StreamSound stream(world.Device(), world.Path("vorbis", 10).c_str());
        if (FAILED(stream.Create())) {
            state.SkipWithError("Create");
            return;
        }
        stream.SetLoop(TRUE);
        stream.Play(0, 0, 0, 0xFFFFFFFF, 0, 0);
        StreamSoundProbe probe(&stream);
        const DWORD dwPiece = 8192;
        long lAfterFirst = 0;
        for (DWORD dwDone = 0, n = 0; dwDone < 600u * 44100u; dwDone += dwPiece, ++n) {
            EnterCriticalSection(probe.Lock());
            test_support::RenderS16(world.DirectSound(), dwPiece);
            LeaveCriticalSection(probe.Lock());
            kernel_test::WaitUntilBlocked(probe.Thread());
            if (lAfterFirst == 0 && dwDone >= 60u * 44100u) lAfterFirst = ResidentAnonKiB();
        }
        state.counters["rss_growth_kib"] = static_cast<double>(ResidentAnonKiB() - lAfterFirst);
        stream.Stop();
    }
}
BENCHMARK(BM_StreamTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::MeansReporter& means) {
    const auto ratio = [&](const std::string& a, const std::string& b, const char* what, const char* bound) {
        double x = 0.0, y = 0.0;
        if (means.MeanOf(a, "time", &x) && means.MeanOf(b, "time", &y) && y > 0)
            means.Print("ratio %s: %s / %s = %.3f (target %s)\n", what, a.c_str(), b.c_str(), x / y, bound);
    };
    for (int i = 0; i < 8; ++i)
        ratio("BM_SourceDecode/" + std::to_string(i), "BM_SfReadfFloat/" + std::to_string(i), kDecoded[i],
              "<= 1.1");
    for (int i = 0; i < 3; ++i)
        ratio("BM_Load/" + std::to_string(i), "BM_MixLoadWAV/" + std::to_string(i), kLoaded[i], "<= 1.0");
    double dShare = 0.0;
    if (means.MeanOf("BM_VorbisSegment", "share_of_segment", &dShare))
        means.Print("vorbis segment: %.2f %% of its duration (target <= 5 %%)\n", 100.0 * dShare);
    double dFill = 0.0;
    if (means.MeanOf("BM_VorbisRingFill", "time", &dFill))
        means.Print("vorbis whole-ring fill (Play from the start): %.2f ms on the application's thread\n",
                    dFill);
    double dGrowth = 0.0;
    if (means.MeanOf("BM_StreamTenMinutes", "rss_growth_kib", &dGrowth))
        means.Print(
            "ten minutes of a looping vorbis stream: resident memory grew %.0f KiB after the first minute\n",
            dGrowth);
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
