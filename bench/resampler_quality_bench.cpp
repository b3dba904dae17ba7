// The resampler's quality beside OpenAL Soft's linear, cubic and bsinc24 resamplers in the same run:
// each renders the same sine offline to float output at 44100 Hz, and the program prints THD+N (all
// that is not the fundamental, against it) and the largest image (the source's spectrum repeated
// around multiples of its rate, folded into the output's band), in dB. The tones: 1 kHz and 15 kHz
// float sines played at pitch 0.8 and 1.25, a 3 kHz tone in a 16-bit 8 kHz file and an 8 kHz tone in
// a 16-bit 22.05 kHz file played at their own rates. Then the fundamental's level across output
// frequencies up to 18 kHz (as far as the source's own band reaches), against its level at 1 kHz.
// Each measure fits sines to 2^17 output frames by least squares; no window, no FFT. Beside them:
// libsoxr (sox's resampler) at its high-quality setting, and for the 16-bit files what their own
// quantization allows (the quantized source resampled exactly keeps all of its noise, so its THD+N
// at its own rate); and each one's CPU time per second of output for the tone table.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/openal_config.h"
#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"
#include "tests/support/offline_sound.h"

#ifdef BEXARO_HAVE_SOXR
#include <soxr.h>
#endif

#ifdef BEXARO_HAVE_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

namespace {

constexpr DWORD kOutRate = 44100;
constexpr DWORD kSettle = 4096;       // output frames left out at the start
constexpr DWORD kMeasured = 1 << 17;  // output frames measured

struct Tone {
    const char* name;
    DWORD sourceRate, playRate;  // the buffer's rate and the frequency it plays at
    double sourceHz;
    bool s16;  // a 16-bit file, else float
    double OutHz() const { return sourceHz * playRate / sourceRate; }
};

// The source: `frames` of a sine at `hz` in both channels, at a quarter below full scale.
std::vector<float> Sine(const Tone& t, size_t frames) {
    std::vector<float> v(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] =
            static_cast<float>(0.7 * std::sin(2.0 * M_PI * t.sourceHz * i / t.sourceRate));
    return v;
}

std::vector<int16_t> ToS16(const std::vector<float>& x) {
    std::vector<int16_t> v(x.size());
    for (size_t i = 0; i < x.size(); ++i) v[i] = static_cast<int16_t>(std::lrint(x[i] * 32767.0));
    return v;
}

size_t SourceFrames(const Tone& t) {
    return static_cast<size_t>(static_cast<double>(kSettle + kMeasured) * t.playRate / kOutRate) + 4096;
}

double Power(const std::vector<double>& x) {
    double p = 0;
    for (double v : x) p += v * v;
    return p / static_cast<double>(x.size());
}

// The least-squares sine at `hz` in `x` (output rate): its amplitude, and `x` less it in `residual`.
// The sine and cosine come from a rotation, renormalized as it goes.
double Fit(const std::vector<double>& x, double hz, std::vector<double>* residual = nullptr) {
    const double w = 2.0 * M_PI * hz / kOutRate;
    const double cw = std::cos(w), sw = std::sin(w);
    auto each = [&](auto&& f) {
        double c = 1.0, s = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            f(i, s, c);
            const double c2 = c * cw - s * sw, s2 = s * cw + c * sw;
            const double norm = (i & 1023) == 0 ? 1.0 / std::hypot(c2, s2) : 1.0;
            c = c2 * norm, s = s2 * norm;
        }
    };
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    each([&](size_t i, double s, double c) {
        ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
    });
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    if (residual != nullptr) {
        residual->resize(x.size());
        each([&](size_t i, double s, double c) { (*residual)[i] = x[i] - (a * s + b * c); });
    }
    return std::hypot(a, b);
}

// The frequency near `hz` that fits best: a peer whose step is rounded to fewer bits plays a tone a
// little off the nominal one, and is measured at the tone it plays.
double BestFrequency(const std::vector<double>& x, double hz) {
    // A grid over a few tenths of a percent finds the main lobe (1/T wide), golden sections refine it.
    const double span = std::max(2.0, hz * 1e-3), grid = 0.1;
    double peak = hz, peakFit = Fit(x, hz);
    for (double f = hz - span; f <= hz + span; f += grid) {
        const double a = Fit(x, f);
        if (a > peakFit) peak = f, peakFit = a;
    }
    double lo = peak - grid, hi = peak + grid;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo), fa = Fit(x, a), fb = Fit(x, b);
    for (int i = 0; i < 30; ++i) {
        if (fa > fb) {
            hi = b, b = a, fb = fa, a = hi - g * (hi - lo), fa = Fit(x, a);
        } else {
            lo = a, a = b, fa = fb, b = lo + g * (hi - lo), fb = Fit(x, b);
        }
    }
    const double best = (lo + hi) / 2;
    std::vector<double> atBest, atNominal;
    Fit(x, best, &atBest);
    Fit(x, hz, &atNominal);
    return Power(atBest) < Power(atNominal) ? best : hz;
}

// A frequency folded into the output's band.
double Folded(double hz) {
    hz = std::fmod(std::fabs(hz), static_cast<double>(kOutRate));
    return hz > kOutRate / 2.0 ? kOutRate - hz : hz;
}

struct Measure {
    bool ok = false;
    double thdnDb = 0, imageDb = 0, levelDb = 0;
    double msPerSecond = NAN;  // CPU time of the resampling per second of output, where measured
};

// The process's CPU time in ms; none of the resamplers runs a thread of its own here.
double CpuMs() { return static_cast<double>(std::clock()) * (1000.0 / CLOCKS_PER_SEC); }
double PerSecondOfOutput(double ms) { return ms / (static_cast<double>(kSettle + kMeasured) / kOutRate); }

Measure Analyse(const Tone& t, const std::vector<double>& left) {
    Measure m;
    std::vector<double> residual;
    const double hz = BestFrequency(left, t.OutHz());
    const double played = static_cast<double>(t.playRate) * hz / t.OutHz();  // the rate it really plays at
    const double a = Fit(left, hz, &residual);
    m.levelDb = 20 * std::log10(a);
    m.thdnDb = 10 * std::log10(Power(residual) / (a * a / 2));
    double image = 0;
    for (int k = 1; k <= 3; ++k)
        for (int sign : {-1, 1}) {
            const double at = Folded(k * played + sign * hz);
            if (std::fabs(at - hz) < 50 || at < 20) continue;
            image = std::max(image, Fit(left, at));
        }
    m.imageDb = 20 * std::log10(std::max(image, 1e-12) / a);
    m.ok = true;
    return m;
}

Measure Ours(const Tone& t) {
    IDirectSound8* ds = nullptr;
    if (!dsound_test::SelectOutput("offline") || FAILED(DirectSoundCreate8(nullptr, &ds, nullptr))) return {};
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    DSBUFFERDESC primaryDesc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    WAVEFORMATEX out = test_support::PcmFormat(2, kOutRate, 32, true);
    if (SUCCEEDED(ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr))) {
        primary->SetFormat(&out);
        primary->Release();
    }
    const std::vector<float> sine = Sine(t, SourceFrames(t));
    const WAVEFORMATEX wfx = test_support::PcmFormat(2, t.sourceRate, t.s16 ? 16 : 32, !t.s16);
    const std::vector<int16_t> s16 = t.s16 ? ToS16(sine) : std::vector<int16_t>{};
    const void* data = t.s16 ? static_cast<const void*>(s16.data()) : sine.data();
    const DWORD bytes = static_cast<DWORD>(sine.size() / 2 * wfx.nBlockAlign);
    IDirectSoundBuffer* b = nullptr;
    Measure m;
    if (SUCCEEDED(test_support::CreateBuffer(ds, DSBCAPS_CTRLFREQUENCY, &wfx, bytes, &b))) {
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, bytes, &p, &n, nullptr, nullptr, 0);
        std::memcpy(p, data, n);
        b->Unlock(p, n, nullptr, 0);
        b->SetFrequency(t.playRate);
        b->Play(0, 0, 0);
        std::vector<float> rendered(2 * (kSettle + kMeasured));
        const double start = CpuMs();
        dsound_test::Render(ds, rendered.data(), kSettle + kMeasured);
        const double ms = CpuMs() - start;
        std::vector<double> left(kMeasured);
        for (DWORD i = 0; i < kMeasured; ++i) left[i] = rendered[2 * (kSettle + i)];
        m = Analyse(t, left);
        m.msPerSecond = PerSecondOfOutput(ms);
        b->Release();
    }
    ds->Release();
    dsound_test::SelectOutput("sdl");
    return m;
}

#ifdef BEXARO_HAVE_OPENAL
struct OpenAL {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::vector<std::string> resamplers;

    bool Open() {
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return false;
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device = open != nullptr ? open(nullptr) : nullptr;
        if (device == nullptr || render == nullptr) return false;
        const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                                ALC_STEREO_SOFT,
                                ALC_FORMAT_TYPE_SOFT,
                                ALC_FLOAT_SOFT,
                                ALC_FREQUENCY,
                                static_cast<ALCint>(kOutRate),
                                ALC_HRTF_SOFT,
                                ALC_FALSE,
                                ALC_OUTPUT_LIMITER_SOFT,
                                ALC_FALSE,
                                0};
        context = alcCreateContext(device, attrs);
        if (context == nullptr) return false;
        alcMakeContextCurrent(context);
        if (!alIsExtensionPresent("AL_SOFT_source_resampler")) return false;
        auto name = reinterpret_cast<const ALchar*(AL_APIENTRY*)(ALenum, ALsizei)>(
            alGetProcAddress("alGetStringiSOFT"));
        const ALint count = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; name != nullptr && i < count; ++i)
            resamplers.push_back(name(AL_RESAMPLER_NAME_SOFT, i));
        return true;
    }
    // The index of the first resampler whose name holds `part` (and not "fast"), or -1.
    int Find(const char* part) const {
        for (size_t i = 0; i < resamplers.size(); ++i)
            if (resamplers[i].find(part) != std::string::npos &&
                resamplers[i].find("fast") == std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    Measure Run(const Tone& t, int resampler) const {
        if (resampler < 0) return {};
        const std::vector<float> sine = Sine(t, SourceFrames(t));
        ALuint buffer = 0, source = 0;
        alGenBuffers(1, &buffer);
        if (t.s16) {
            const std::vector<int16_t> s16 = ToS16(sine);
            alBufferData(buffer, AL_FORMAT_STEREO16, s16.data(), static_cast<ALsizei>(s16.size() * 2),
                         static_cast<ALsizei>(t.sourceRate));
        } else {
            alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, sine.data(), static_cast<ALsizei>(sine.size() * 4),
                         static_cast<ALsizei>(t.sourceRate));
        }
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, resampler);
        alSourcef(source, AL_PITCH, static_cast<float>(t.playRate) / static_cast<float>(t.sourceRate));
        alSourcePlay(source);
        std::vector<float> rendered(2 * (kSettle + kMeasured));
        const double start = CpuMs();
        render(device, rendered.data(), kSettle + kMeasured);
        const double ms = CpuMs() - start;
        std::vector<double> left(kMeasured);
        for (DWORD i = 0; i < kMeasured; ++i) left[i] = rendered[2 * (kSettle + i)];
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        Measure m = Analyse(t, left);
        m.msPerSecond = PerSecondOfOutput(ms);
        return m;
    }
    ~OpenAL() {
        alcMakeContextCurrent(nullptr);
        if (context != nullptr) alcDestroyContext(context);
        if (device != nullptr) alcCloseDevice(device);
    }
};
#endif

#ifdef BEXARO_HAVE_SOXR
// libsoxr at its high-quality setting: the source at its rate to the rate at which it plays as fast
// as the tone says, from the same float or 16-bit samples.
Measure Soxr(const Tone& t) {
    const std::vector<float> sine = Sine(t, SourceFrames(t));
    const std::vector<int16_t> s16 = t.s16 ? ToS16(sine) : std::vector<int16_t>{};
    const double outRate = static_cast<double>(kOutRate) * t.sourceRate / t.playRate;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(t.s16 ? SOXR_INT16_I : SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t soxr = soxr_create(t.sourceRate, outRate, 2, &error, &io, &quality, nullptr);
    if (soxr == nullptr || error != nullptr) return {};
    std::vector<float> rendered(2 * (kSettle + kMeasured));
    const void* in = t.s16 ? static_cast<const void*>(s16.data()) : sine.data();
    size_t inFrames = sine.size() / 2, outFrames = 0;
    const double start = CpuMs();
    while (outFrames < kSettle + kMeasured) {
        size_t used = 0, made = 0;
        error = soxr_process(soxr, in, inFrames, &used, rendered.data() + 2 * outFrames,
                             kSettle + kMeasured - outFrames, &made);
        if (error != nullptr || (made == 0 && in == nullptr)) break;
        in = inFrames > used ? static_cast<const uint8_t*>(in) + used * (t.s16 ? 4 : 8) : nullptr;
        inFrames -= used;
        outFrames += made;
    }
    const double ms = CpuMs() - start;
    soxr_delete(soxr);
    if (outFrames < kSettle + kMeasured) return {};
    std::vector<double> left(kMeasured);
    for (DWORD i = 0; i < kMeasured; ++i) left[i] = rendered[2 * (kSettle + i)];
    Measure m = Analyse(t, left);
    m.msPerSecond = PerSecondOfOutput(ms);
    return m;
}
#endif

// What a 16-bit file's own quantization allows: resampled exactly, its noise is all kept, so its
// THD+N is the quantized source's at its own rate (the sine it was quantized from, at the level it
// is read at, against what was stored). A float source has no such floor here.
Measure Quantized(const Tone& t) {
    if (!t.s16) return {};
    const std::vector<float> sine = Sine(t, SourceFrames(t));
    const std::vector<int16_t> s16 = ToS16(sine);
    const double a = 0.7 * 32767.0 / 32768.0;
    double noise = 0;
    const size_t frames = sine.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double e = s16[2 * i] / 32768.0 - a * std::sin(2.0 * M_PI * t.sourceHz * i / t.sourceRate);
        noise += e * e;
    }
    Measure m;
    m.ok = true;
    m.thdnDb = 10 * std::log10(noise / static_cast<double>(frames) / (a * a / 2));
    m.imageDb = NAN;
    return m;
}

struct Column {
    std::string name;
    std::function<Measure(const Tone&)> run;
};

void Print(const Measure& m) {
    if (!m.ok)
        std::printf(" | %-17s", "-");
    else if (std::isnan(m.imageDb))
        std::printf(" | %7.1f  %7s ", m.thdnDb, "-");
    else
        std::printf(" | %7.1f  %7.1f ", m.thdnDb, m.imageDb);
}

}  // namespace

int main() {
    const Tone tones[] = {
        {"1 kHz, pitch 0.8", 44100, 35280, 1000, false},
        {"1 kHz, pitch 1.25", 44100, 55125, 1000, false},
        {"15 kHz, pitch 0.8", 44100, 35280, 15000, false},
        {"15 kHz, pitch 1.25", 44100, 55125, 15000, false},
        {"3 kHz, 8 kHz 16-bit file", 8000, 8000, 3000, true},
        {"8 kHz, 22.05 kHz 16-bit file", 22050, 22050, 8000, true},
    };
    std::vector<Column> columns{{"bexaro", Ours}};
#ifdef BEXARO_HAVE_SOXR
    columns.push_back({"libsoxr HQ", Soxr});
#endif
#ifdef BEXARO_HAVE_OPENAL
    ConfigureOpenAL();
    static OpenAL al;
    if (al.Open()) {
        columns.push_back({"OpenAL linear", [](const Tone& t) { return al.Run(t, al.Find("Linear")); }});
        columns.push_back({"OpenAL cubic", [](const Tone& t) { return al.Run(t, al.Find("Cubic")); }});
        int bsinc24 = al.Find("23rd order Sinc");
        if (bsinc24 < 0) bsinc24 = al.Find("bsinc24");
        columns.push_back({"OpenAL bsinc24", [bsinc24](const Tone& t) { return al.Run(t, bsinc24); }});
        std::printf("OpenAL Soft's resamplers:");
        for (const std::string& name : al.resamplers) std::printf(" \"%s\"", name.c_str());
        std::printf(" (bsinc24 is \"%s\")\n\n", bsinc24 >= 0 ? al.resamplers[bsinc24].c_str() : "missing");
    } else {
        std::printf("(no OpenAL Soft loopback device with AL_SOFT_source_resampler: only ours)\n");
    }
#endif
    std::printf("THD+N and the largest image, dB (float output at %u Hz, %u frames)\n", kOutRate, kMeasured);
    std::printf("%-30s", "tone");
    for (const Column& c : columns) std::printf(" | %-17s", c.name.c_str());
    std::printf(" | %-17s\n%-30s", "16-bit source", "");
    for (size_t i = 0; i < columns.size(); ++i) std::printf(" | %7s  %7s ", "THD+N", "image");
    std::printf(" | %7s\n", "THD+N");
    std::vector<std::vector<double>> costs(columns.size());
    for (const Tone& t : tones) {
        std::printf("%-30s", t.name);
        for (size_t i = 0; i < columns.size(); ++i) {
            const Measure m = columns[i].run(t);
            Print(m);
            costs[i].push_back(m.msPerSecond);
        }
        Print(Quantized(t));
        std::printf("\n");
    }
    std::printf("\nCPU time per second of output, ms (one stereo voice, the tones above)\n%-30s", "tone");
    for (const Column& c : columns) std::printf(" | %-17s", c.name.c_str());
    std::printf("\n");
    for (size_t k = 0; k < sizeof tones / sizeof tones[0]; ++k) {
        std::printf("%-30s", tones[k].name);
        for (size_t i = 0; i < columns.size(); ++i) {
            if (std::isnan(costs[i][k]))
                std::printf(" | %-17s", "-");
            else
                std::printf(" | %8.3f         ", costs[i][k]);
        }
        std::printf("\n");
    }
    // The fundamental across the band, against 1 kHz out at the same pitch.
    std::printf("\nLargest change of the fundamental's level against 1 kHz out, dB, output up to 18 kHz\n");
    std::printf("%-30s", "pitch");
    for (const Column& c : columns) std::printf(" | %-17s", c.name.c_str());
    std::printf("\n");
    for (DWORD playRate : {DWORD{35280}, DWORD{48510}, DWORD{55125}, DWORD{66150}, DWORD{88200}}) {
        const double pitch = static_cast<double>(playRate) / 44100;
        std::printf("%-30s",
                    (std::to_string(pitch).substr(0, 4) + ", up to " +
                     std::to_string(static_cast<int>(std::min(18000.0, 18000.0 * pitch))) + " Hz out")
                        .c_str());
        for (const Column& c : columns) {
            const Tone ref{"", 44100, playRate, 1000 / pitch, false};
            const Measure r = c.run(ref);
            double worst = 0;
            bool ok = r.ok;
            for (double out = 2000; ok && out <= std::min(18000.0, 18000.0 * pitch) + 1; out += 2000) {
                const Measure m = c.run(Tone{"", 44100, playRate, out / pitch, false});
                ok = m.ok;
                if (std::fabs(m.levelDb - r.levelDb) > std::fabs(worst)) worst = m.levelDb - r.levelDb;
            }
            if (ok)
                std::printf(" | %+8.3f         ", worst);
            else
                std::printf(" | %-17s", "-");
        }
        std::printf("\n");
    }
    return 0;
}
