// The software mixer against OpenAL Soft (loopback device) doing the same work: N looping 44100 Hz
// voices, each with 4 s of its own data, a gain below 1 and a pan, mixed into 44100 Hz stereo 16-bit
// output 1024 frames a call, at pitch 1.0, 0.8, 1.25 and 2.0 (ours band-limited, beside OpenAL Soft's
// linear resampler and its bsinc24). The data: 16-bit stereo (BM_Mix), 16-bit mono (BM_MixMono),
// 32-bit float stereo and mono (BM_MixFloat, BM_MixFloatMono: the float data made playable at Unlock),
// 16-bit 5.1 (BM_MixSurround, mixed down to the pair),
// OpenAL Soft given the same data in the same format. BM_MemoryRead gives
// the floor: the time to read the bytes a voice-frame reads at the machine's read bandwidth.
// BM_MemoryReadVoices reads the same bytes in the voices' own pattern. Counter ns_per_voice_frame:
// CPU time over output frames x voices; after the table, the goals' ratios of its means and the
// whole matrix in ms of CPU per second of output beside the peer's (on stderr when the table is JSON
// or CSV).
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_defaults.h"
#include "bench/means_reporter.h"
#include "bench/openal_config.h"
#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_sound.h"

#ifdef BEXARO_HAVE_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kVoiceFrames = 4 * kRate;
constexpr DWORD kCallFrames = 1024;
constexpr int kMaxVoices = 128;

// Each voice's own 4 s of noise, made once for both peers.
const std::vector<int16_t>& VoiceData(int voice) {
    static std::vector<std::vector<int16_t>> data = [] {
        std::vector<std::vector<int16_t>> all(kMaxVoices, std::vector<int16_t>(2 * kVoiceFrames));
        uint32_t seed = 12345;
        for (auto& v : all)
            for (int16_t& s : v) {
                seed = seed * 1664525u + 1013904223u;
                s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 4;
            }
        return all;
    }();
    return data[voice];
}

float GainOf(int voice) { return 0.5f + 0.4f * static_cast<float>(voice % 5) / 5.0f; }
float PanOf(int voice) { return static_cast<float>(voice % 7 - 3) / 4.0f; }  // -0.75 .. 0.75

// The process's CPU time; neither peer runs a thread of its own here.
double CpuNs() { return static_cast<double>(std::clock()) * (1e9 / CLOCKS_PER_SEC); }

// Times the loop in CPU time, as the benchmark's own CPU column does.
template <typename F>
void Run(benchmark::State& state, int voices, F&& renderOnce) {
    const double start = CpuNs();
    for (auto _ : state) renderOnce();
    const double ns = CpuNs() - start;
    state.counters["ns_per_voice_frame"] =
        ns / (static_cast<double>(state.iterations()) * kCallFrames * voices);
}

// Voice `voice`'s data as float samples of the same values.
const std::vector<float>& FloatVoiceData(int voice) {
    static std::vector<std::vector<float>> data = [] {
        std::vector<std::vector<float>> all(kMaxVoices);
        for (int v = 0; v < kMaxVoices; ++v)
            for (int16_t s : VoiceData(v)) all[v].push_back(static_cast<float>(s) / 32768.0f);
        return all;
    }();
    return data[voice];
}

// The left channel of voice `voice`'s data, as a mono voice.
template <const auto& (*Stereo)(int)>
const auto& MonoOf(int voice) {
    using Samples = std::decay_t<decltype(Stereo(0))>;
    static std::vector<Samples> data = [] {
        std::vector<Samples> all(kMaxVoices);
        for (int v = 0; v < kMaxVoices; ++v)
            for (size_t i = 0; i < kVoiceFrames; ++i) all[v].push_back(Stereo(v)[2 * i]);
        return all;
    }();
    return data[voice];
}
const std::vector<int16_t>& MonoVoiceData(int voice) { return MonoOf<VoiceData>(voice); }
const std::vector<float>& MonoFloatVoiceData(int voice) { return MonoOf<FloatVoiceData>(voice); }

// Voice `voice`'s data as 5.1 (front, centre, low frequency, back: the left and right noise on
// alternate channels), which the mixer mixes down to the pair.
const std::vector<int16_t>& SurroundVoiceData(int voice) {
    static std::vector<std::vector<int16_t>> data = [] {
        std::vector<std::vector<int16_t>> all(kMaxVoices);
        for (int v = 0; v < kMaxVoices; ++v)
            for (size_t i = 0; i < kVoiceFrames; ++i)
                for (int c = 0; c < 6; ++c) all[v].push_back(VoiceData(v)[2 * i + c % 2]);
        return all;
    }();
    return data[voice];
}

// N voices of `channels` channels of `T` samples (int16_t or float) mixed by our mixer.
template <typename T>
void MixVoices(benchmark::State& state, const std::vector<T>& (*data)(int), WORD channels = 2) {
    const int voices = static_cast<int>(state.range(0));
    const double pitch = static_cast<double>(state.range(1)) / 100.0;
    IDirectSound8* ds = nullptr;
    if (!dsound_test::SelectOutput("offline") || FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) {
        state.SkipWithError("no offline DirectSound");
        return;
    }
    constexpr bool kFloat = std::is_same_v<T, float>;
    const WAVEFORMATEX wfx = test_support::PcmFormat(channels, kRate, 8 * sizeof(T), kFloat);
    const DWORD bytes = kVoiceFrames * channels * sizeof(T);
    std::vector<IDirectSoundBuffer*> buffers;
    for (int v = 0; v < voices; ++v) {
        IDirectSoundBuffer* b = nullptr;
        test_support::CreateBuffer(ds, 0x400E0, &wfx, bytes, &b);
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, bytes, &p, &n, nullptr, nullptr, 0);
        std::memcpy(p, data(v).data(), n);
        b->Unlock(p, n, nullptr, 0);
        b->SetVolume(static_cast<LONG>(std::lrint(2000 * std::log10(GainOf(v)))));
        b->SetPan(static_cast<LONG>(PanOf(v) * 3000));
        b->SetFrequency(static_cast<DWORD>(std::lrint(kRate * pitch)));
        b->SetCurrentPosition(static_cast<DWORD>(v * 997 % kVoiceFrames) * channels * sizeof(T));
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(2 * kCallFrames);
    Run(state, voices, [&] {
        dsound_test::Render(ds, out.data(), kCallFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    for (IDirectSoundBuffer* b : buffers) b->Release();
    ds->Release();
    dsound_test::SelectOutput("sdl");
}

void BM_Mix(benchmark::State& state) { MixVoices(state, VoiceData); }
void BM_MixFloat(benchmark::State& state) { MixVoices(state, FloatVoiceData); }
void BM_MixMono(benchmark::State& state) { MixVoices(state, MonoVoiceData, 1); }
void BM_MixFloatMono(benchmark::State& state) { MixVoices(state, MonoFloatVoiceData, 1); }
void BM_MixSurround(benchmark::State& state) { MixVoices(state, SurroundVoiceData, 6); }

#ifdef BEXARO_HAVE_OPENAL
// The same voices mixed by OpenAL Soft, from `T` samples in its buffer format `alFormat` (mono or
// stereo as `channels` says; a mono voice panned by its direction), with its
// default resampler (linear, by the configuration) or, with `resampler`, the one of that name
// through AL_SOFT_source_resampler.
template <typename T>
void OpenALVoices(benchmark::State& state, const std::vector<T>& (*data)(int), ALenum alFormat, int channels,
                  const char* resampler = nullptr) {
    const int voices = static_cast<int>(state.range(0));
    const float pitch = static_cast<float>(state.range(1)) / 100.0f;
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        state.SkipWithError("no ALC_SOFT_loopback");
        return;
    }
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto renderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = openLoopback != nullptr ? openLoopback(nullptr) : nullptr;
    if (device == nullptr || renderSamples == nullptr) {
        state.SkipWithError("no loopback device");
        return;
    }
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_SHORT_SOFT,
                            ALC_FREQUENCY,
                            static_cast<ALCint>(kRate),
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT,
                            ALC_FALSE,
                            ALC_MONO_SOURCES,
                            kMaxVoices + 4,
                            ALC_STEREO_SOURCES,
                            kMaxVoices + 4,
                            0};
    ALCcontext* context = alcCreateContext(device, attrs);
    if (context == nullptr) {
        alcCloseDevice(device);
        state.SkipWithError("no context");
        return;
    }
    alcMakeContextCurrent(context);
    if (std::is_same_v<T, float> && !alIsExtensionPresent("AL_EXT_FLOAT32")) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        state.SkipWithError("no AL_EXT_FLOAT32");
        return;
    }
    if (channels == 6) alFormat = alGetEnumValue("AL_FORMAT_51CHN16");  // AL_EXT_MCFORMATS
    if (alFormat == 0 || alFormat == -1) {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        state.SkipWithError("no such buffer format");
        return;
    }
    const bool angles = alIsExtensionPresent("AL_EXT_STEREO_ANGLES");
    ALint resamplerIndex = -1;
    if (resampler != nullptr) {
        auto name = reinterpret_cast<const ALchar*(AL_APIENTRY*)(ALenum, ALsizei)>(
            alGetProcAddress("alGetStringiSOFT"));
        const ALint count =
            alIsExtensionPresent("AL_SOFT_source_resampler") ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) : 0;
        for (ALint i = 0; name != nullptr && i < count && resamplerIndex < 0; ++i)
            if (std::strcmp(name(AL_RESAMPLER_NAME_SOFT, i), resampler) == 0) resamplerIndex = i;
        if (resamplerIndex < 0) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            alcCloseDevice(device);
            state.SkipWithError("no such resampler");
            return;
        }
    }
    std::vector<ALuint> sources(voices), buffers(voices);
    alGenBuffers(voices, buffers.data());
    alGenSources(voices, sources.data());
    for (int v = 0; v < voices; ++v) {
        alBufferData(buffers[v], alFormat, data(v).data(),
                     static_cast<ALsizei>(kVoiceFrames * channels * sizeof(T)), kRate);
        alSourcei(sources[v], AL_BUFFER, static_cast<ALint>(buffers[v]));
        alSourcei(sources[v], AL_LOOPING, AL_TRUE);
        alSourcef(sources[v], AL_GAIN, GainOf(v));
        alSourcef(sources[v], AL_PITCH, pitch);
        if (resamplerIndex >= 0) alSourcei(sources[v], AL_SOURCE_RESAMPLER_SOFT, resamplerIndex);
        if (channels == 1) {
            const float turn = PanOf(v) * static_cast<float>(M_PI) / 2.0f;
            alSourcei(sources[v], AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(sources[v], AL_POSITION, std::sin(turn), 0.0f, -std::cos(turn));
        } else if (angles) {
            // The pan as a turn of both channels' directions.
            const float turn = PanOf(v) * static_cast<float>(M_PI) / 6.0f;
            const ALfloat a[2] = {static_cast<ALfloat>(M_PI / 6.0) - turn,
                                  static_cast<ALfloat>(-M_PI / 6.0) - turn};
            alSourcefv(sources[v], AL_STEREO_ANGLES, a);
        }
        alSourcei(sources[v], AL_SAMPLE_OFFSET, v * 997 % static_cast<int>(kVoiceFrames));
        alSourcePlay(sources[v]);
    }
    std::vector<int16_t> out(2 * kCallFrames);
    Run(state, voices, [&] {
        renderSamples(device, out.data(), kCallFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    });
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(voices, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

void BM_OpenALSoft(benchmark::State& state) { OpenALVoices(state, VoiceData, AL_FORMAT_STEREO16, 2); }
void BM_OpenALSoftMono(benchmark::State& state) { OpenALVoices(state, MonoVoiceData, AL_FORMAT_MONO16, 1); }
void BM_OpenALSoftFloat(benchmark::State& state) {
    OpenALVoices(state, FloatVoiceData, AL_FORMAT_STEREO_FLOAT32, 2);
}
void BM_OpenALSoftFloatMono(benchmark::State& state) {
    OpenALVoices(state, MonoFloatVoiceData, AL_FORMAT_MONO_FLOAT32, 1);
}
// Its best band-limited resampler, 24 taps at pitch 1 and more above it.
constexpr const char* kBsinc24 = "23rd order Sinc";
void BM_OpenALSoftBsinc24(benchmark::State& state) {
    OpenALVoices(state, VoiceData, AL_FORMAT_STEREO16, 2, kBsinc24);
}
void BM_OpenALSoftBsinc24Mono(benchmark::State& state) {
    OpenALVoices(state, MonoVoiceData, AL_FORMAT_MONO16, 1, kBsinc24);
}
void BM_OpenALSoftBsinc24Float(benchmark::State& state) {
    OpenALVoices(state, FloatVoiceData, AL_FORMAT_STEREO_FLOAT32, 2, kBsinc24);
}
void BM_OpenALSoftBsinc24FloatMono(benchmark::State& state) {
    OpenALVoices(state, MonoFloatVoiceData, AL_FORMAT_MONO_FLOAT32, 1, kBsinc24);
}
// 5.1 in AL_FORMAT_51CHN16, looked up once its context is current.
void BM_OpenALSoftSurround(benchmark::State& state) { OpenALVoices(state, SurroundVoiceData, 0, 6); }
void BM_OpenALSoftBsinc24Surround(benchmark::State& state) {
    OpenALVoices(state, SurroundVoiceData, 0, 6, kBsinc24);
}
#endif

// The floor: the machine's read bandwidth, as one sequential read of as much memory as 128
// voices hold, in the bytes a voice-frame reads (4 x pitch).
void BM_MemoryRead(benchmark::State& state) {
    const double pitch = static_cast<double>(state.range(1)) / 100.0;
    static const std::vector<int16_t> memory(static_cast<size_t>(kMaxVoices) * kVoiceFrames * 2, 1);
    const size_t frames = memory.size() / 2;
    const size_t perCall = static_cast<size_t>(kCallFrames * kMaxVoices * pitch) & ~size_t{15};
    size_t at = 0;
    Run(state, kMaxVoices, [&] {
        if (at + perCall > frames) at = 0;
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        const __m128i* p = reinterpret_cast<const __m128i*>(memory.data() + 2 * at);
        for (size_t i = 0; i < perCall / 4; i += 4) {  // four frames a load
            s0 = _mm_add_epi16(s0, _mm_loadu_si128(p + i));
            s1 = _mm_add_epi16(s1, _mm_loadu_si128(p + i + 1));
            s2 = _mm_add_epi16(s2, _mm_loadu_si128(p + i + 2));
            s3 = _mm_add_epi16(s3, _mm_loadu_si128(p + i + 3));
        }
        at += perCall;
        __m128i sum = _mm_add_epi16(_mm_add_epi16(s0, s1), _mm_add_epi16(s2, s3));
        benchmark::DoNotOptimize(sum);
    });
}

// The same bytes read as the voices read them: each voice's own data, 1024 x pitch frames a
// call from where it left off, one voice after another (no prefetching).
void BM_MemoryReadVoices(benchmark::State& state) {
    const double pitch = static_cast<double>(state.range(1)) / 100.0;
    const size_t perCall = static_cast<size_t>(kCallFrames * pitch) & ~size_t{7};
    std::vector<size_t> at(kMaxVoices);
    for (int v = 0; v < kMaxVoices; ++v) at[v] = static_cast<size_t>(v * 997 % kVoiceFrames) & ~size_t{7};
    VoiceData(0);  // made before the clock runs
    Run(state, kMaxVoices, [&] {
        __m128i s0 = _mm_setzero_si128(), s1 = s0;
        for (int v = 0; v < kMaxVoices; ++v) {
            if (at[v] + perCall > kVoiceFrames) at[v] = 0;
            const __m128i* p = reinterpret_cast<const __m128i*>(VoiceData(v).data() + 2 * at[v]);
            for (size_t i = 0; i < perCall / 4; i += 2) {
                s0 = _mm_add_epi16(s0, _mm_loadu_si128(p + i));
                s1 = _mm_add_epi16(s1, _mm_loadu_si128(p + i + 1));
            }
            at[v] += perCall;
        }
        __m128i sum = _mm_add_epi16(s0, s1);
        benchmark::DoNotOptimize(sum);
    });
}

constexpr int kVoiceCounts[] = {8, 32, 128};
constexpr int kPitches[] = {100, 80, 125, 200};  // percent

void Args(benchmark::internal::Benchmark* b) {
    for (int voices : kVoiceCounts)
        for (int pitch : kPitches) b->Args({voices, pitch});
}

BENCHMARK(BM_Mix)->Apply(Args);
BENCHMARK(BM_MixMono)->Apply(Args);
BENCHMARK(BM_MixFloat)->Apply(Args);
BENCHMARK(BM_MixFloatMono)->Apply(Args);
BENCHMARK(BM_MixSurround)->Apply(Args);
#ifdef BEXARO_HAVE_OPENAL
BENCHMARK(BM_OpenALSoft)->Apply(Args);
BENCHMARK(BM_OpenALSoftMono)->Apply(Args);
BENCHMARK(BM_OpenALSoftFloat)->Apply(Args);
BENCHMARK(BM_OpenALSoftFloatMono)->Apply(Args);
BENCHMARK(BM_OpenALSoftBsinc24)->Apply(Args);
BENCHMARK(BM_OpenALSoftBsinc24Mono)->Apply(Args);
BENCHMARK(BM_OpenALSoftBsinc24Float)->Apply(Args);
BENCHMARK(BM_OpenALSoftBsinc24FloatMono)->Apply(Args);
BENCHMARK(BM_OpenALSoftSurround)->Apply(Args);
BENCHMARK(BM_OpenALSoftBsinc24Surround)->Apply(Args);
#endif
BENCHMARK(BM_MemoryRead)->Args({128, 100})->Args({128, 125});
BENCHMARK(BM_MemoryReadVoices)->Args({128, 100})->Args({128, 125});

// The goals' ratios of the means of ns_per_voice_frame.
void PrintRatios(const bench::MeansReporter& means) {
    bool first = true;
    auto ratio = [&](const char* a, const char* b, const char* goal) {
        double x = 0.0, y = 0.0;
        if (!means.MeanOf(a, "ns_per_voice_frame", &x) || !means.MeanOf(b, "ns_per_voice_frame", &y) ||
            y <= 0.0)
            return;
        if (first) means.Print("\nRatios of the mean ns_per_voice_frame (goal in brackets):\n");
        first = false;
        means.Print("  %-20s / %-28s = %6.2f  (%.3f / %.3f ns)  [%s]\n", a, b, x / y, x, y, goal);
    };
    ratio("BM_Mix/32/100", "BM_OpenALSoft/32/100", "<= 0.25");
    ratio("BM_Mix/32/125", "BM_OpenALSoft/32/125", "<= 1.0, its linear resampler");
    ratio("BM_Mix/32/125", "BM_OpenALSoftBsinc24/32/125", "<= 0.25, its bsinc24 resampler");
    ratio("BM_Mix/128/100", "BM_MemoryRead/128/100", "<= 2");
    ratio("BM_Mix/128/125", "BM_MemoryRead/128/125", "a 32-tap filter, no goal");
    for (const char* voices : {"8", "32", "128"}) {
        const std::string a = std::string("/") + voices + "/100";
        ratio(("BM_MixMono" + a).c_str(), ("BM_OpenALSoftMono" + a).c_str(), "<= 0.5");
        ratio(("BM_MixFloatMono" + a).c_str(), ("BM_OpenALSoftFloatMono" + a).c_str(), "<= 0.5");
        ratio(("BM_MixFloat" + a).c_str(), ("BM_OpenALSoftFloat" + a).c_str(), "<= 0.5");
        ratio(("BM_MixFloat" + a).c_str(), ("BM_Mix" + a).c_str(), "<= 2, float data against 16-bit");
    }
    for (const char* args : {"/32/80", "/32/125", "/32/200", "/128/125"}) {
        ratio((std::string("BM_MixMono") + args).c_str(), (std::string("BM_OpenALSoftMono") + args).c_str(),
              "<= 1.0, its linear resampler");
        ratio((std::string("BM_MixMono") + args).c_str(),
              (std::string("BM_OpenALSoftBsinc24Mono") + args).c_str(), "<= 0.25, its bsinc24 resampler");
    }
    ratio("BM_Mix/128/100", "BM_MemoryReadVoices/128/100", "the voices' own access pattern");
    ratio("BM_Mix/128/125", "BM_MemoryReadVoices/128/125", "the voices' own access pattern");
}

// Every format, voice count and pitch: ms of CPU per second of output, ours beside OpenAL Soft's
// linear and bsinc24 resamplers, and the ratios.
void PrintMatrix(const bench::MeansReporter& means) {
    struct Format {
        const char* label;
        const char* ours;
        const char* peer;  // its linear and bsinc24 runs' suffix
    };
    const Format formats[] = {{"16-bit stereo", "BM_Mix", ""},
                              {"16-bit mono", "BM_MixMono", "Mono"},
                              {"float stereo", "BM_MixFloat", "Float"},
                              {"float mono", "BM_MixFloatMono", "FloatMono"},
                              {"16-bit 5.1", "BM_MixSurround", "Surround"}};
    auto msPerSecond = [&](const std::string& name, int voices, double* ms) {
        double ns = 0.0;
        if (!means.MeanOf(name, "ns_per_voice_frame", &ns)) return false;
        *ms = ns * voices * kRate / 1e6;
        return true;
    };
    means.Print("\nms of CPU per second of output (ours | OpenAL linear, bsinc24 | ours over each)\n");
    means.Print("%-14s %6s %5s %8s | %8s %8s | %6s %6s\n", "data", "voices", "pitch", "ours", "linear",
                "bsinc24", "/lin", "/bsinc");
    for (const Format& f : formats)
        for (int voices : kVoiceCounts)
            for (int pitch : kPitches) {
                const std::string args = "/" + std::to_string(voices) + "/" + std::to_string(pitch);
                double ours = 0.0, linear = 0.0, bsinc = 0.0;
                if (!msPerSecond(f.ours + args, voices, &ours)) continue;
                const bool hasLinear =
                    msPerSecond(std::string("BM_OpenALSoft") + f.peer + args, voices, &linear);
                const bool hasBsinc =
                    msPerSecond(std::string("BM_OpenALSoftBsinc24") + f.peer + args, voices, &bsinc);
                means.Print("%-14s %6d %5.2f %8.3f | %8.3f %8.3f | %6.2f %6.2f\n", f.label, voices,
                            pitch / 100.0, ours, hasLinear ? linear : 0.0, hasBsinc ? bsinc : 0.0,
                            hasLinear ? ours / linear : 0.0, hasBsinc ? ours / bsinc : 0.0);
            }
}

}  // namespace

int main(int argc, char** argv) {
    ConfigureOpenAL("linear");
    if (!bench::Initialize(argc, argv,
                           {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=5",
                            "--benchmark_min_time=0.1", "--benchmark_counters_tabular=true"}))
        return 1;
    bench::MeansReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    PrintMatrix(reporter);
    benchmark::Shutdown();
    return 0;
}
