// The SDL2 output: opens the default audio device and hands it the mixer's frames. A thread of its
// own runs the outage watch (outage_watch.h): a device that SDL stops is reopened every second, one
// whose callbacks stop coming is waited for, and meanwhile the mix keeps to real time. It reports
// only about the device (device_report.h): none to open, lost, back.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/dsound/output/audio_output.h"
#include "platform/dsound/output/device_report.h"
#include "platform/dsound/output/outage_watch.h"

namespace dsound_internal {

namespace {

// SDL's description of a device's format, named through the function that takes it.
template <typename F>
struct DesiredArg;
template <typename R, typename A, typename B, typename C, typename... Rest>
struct DesiredArg<R (*)(A, B, C, Rest...)> {
    using Type = std::remove_const_t<std::remove_pointer_t<C>>;
};
using SdlDeviceFormat = DesiredArg<decltype(&SDL_OpenAudioDevice)>::Type;

// The device buffer when the program chose no latency (DirectSoundSetOutputLatency). SDL's
// PulseAudio output renders its next buffer only once the server has played the last one, so it has
// no margin: measured with a recorder of 10 ms on the same server, 512 frames dropped out 34 times in
// a minute and 1024 frames 3 times (on a busy shared machine); 1024 it stays.
#ifndef BEXARO_SDL_DEVICE_FRAMES
#define BEXARO_SDL_DEVICE_FRAMES 1024
#endif
constexpr DWORD SDL_OUTPUT_DEFAULT_DEVICE_FRAMES = BEXARO_SDL_DEVICE_FRAMES;
constexpr DWORD SDL_OUTPUT_MIN_DEVICE_FRAMES = 16;
constexpr DWORD SDL_OUTPUT_MAX_DEVICE_FRAMES = 32768;  // SDL counts them in 16 bits
// The watch asks SDL about the device every 100 ms.
constexpr int64_t WATCH_POLL_NS = 100 * OutageWatch::MILLISECOND_NS;
// After the device is back, how far it may lag real time before the mix is moved on without it: a
// callback's usual jitter, in periods of the device's buffer or the keeper's, the longer.
constexpr int64_t SLACK_PERIODS = 2;

void QuietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

// SDL's log is the host program's: while a device of ours is open, SDL's log output goes through
// a filter that drops only what SDL logs on a thread while it works for us (inside our calls, or on
// the watch thread) and hands everything else to the function that was there before; the last
// device to close puts that function back. Threads of ours mark themselves (never the audio thread,
// which SDL runs and which logs nothing of its own).
thread_local int t_nOurSdlCalls = 0;

class OurSdlCalls {
public:
    OurSdlCalls() { ++t_nOurSdlCalls; }
    ~OurSdlCalls() { --t_nOurSdlCalls; }
    OurSdlCalls(const OurSdlCalls&) = delete;
    OurSdlCalls& operator=(const OurSdlCalls&) = delete;
};

std::atomic<SDL_LogOutputFunction> g_pfnHostLog{nullptr};
std::atomic<void*> g_pHostLogData{nullptr};

void SDLCALL FilteredSdlLog(void*, int category, SDL_LogPriority priority, const char* message) {
    if (t_nOurSdlCalls > 0) return;
    if (SDL_LogOutputFunction host = g_pfnHostLog.load())
        host(g_pHostLogData.load(), category, priority, message);
}

void FilterSdlLog() {
    SDL_LogOutputFunction current = nullptr;
    void* data = nullptr;
    SDL_LogGetOutputFunction(&current, &data);
    if (current == &FilteredSdlLog) return;
    g_pHostLogData.store(data);
    g_pfnHostLog.store(current);
    SDL_LogSetOutputFunction(&FilteredSdlLog, nullptr);
}

// Puts the host's log function back, unless the host chose another since.
void UnfilterSdlLog() {
    SDL_LogOutputFunction current = nullptr;
    void* data = nullptr;
    SDL_LogGetOutputFunction(&current, &data);
    if (current == &FilteredSdlLog) SDL_LogSetOutputFunction(g_pfnHostLog.load(), g_pHostLogData.load());
}

// Starts SDL's audio (and with it SDL's events) without SDL's SIGINT and SIGTERM handlers, which
// would turn Ctrl-C into an event nobody reads; the hint is read only while SDL starts, and a value
// the host set is its own and stays.
int InitSdlAudio() {
    const bool hostChose = SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS) != nullptr;
    if (!hostChose) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const int result = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!hostChose) SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
    return result;
}

// libasound prints several lines of its own when no card exists; it gets a silent handler.
void SilenceAlsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&QuietAlsaHandler);
    // Kept loaded: SDL loads the same library and the handler must stay valid.
}

// Sample types SDL takes as they are; 24-bit samples go to SDL as 32-bit ones.
SDL_AudioFormat SdlFormatOf(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return AUDIO_U8;
        case SampleType::S16:
            return AUDIO_S16SYS;
        case SampleType::S24:  // widened to 32 bits: SDL has no packed 24-bit format
        case SampleType::S32:
            return AUDIO_S32SYS;
        case SampleType::F32:
            return AUDIO_F32SYS;
    }
    return AUDIO_S16SYS;
}

// Opens and closes the SDL audio subsystem, counting the outputs that use it so that it is
// restarted (to reach an audio server that came back) only when no other output is open. When the
// last output shuts down and nothing else in the process uses SDL, SDL_Quit lets go of the rest
// (its D-Bus connection, its hints).
class SdlAudio {
public:
    static void AddOutput() {
        std::lock_guard<std::mutex> lock(Mutex());
        ++State().outputs;
    }
    static void RemoveOutput() {
        std::lock_guard<std::mutex> lock(Mutex());
        Counts& c = State();
        if (--c.outputs > 0 || !c.started) return;
        c.started = false;
        // A program that uses SDL itself keeps it.
        if (c.devices == 0 && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    static bool Start(std::string* why) {
        std::lock_guard<std::mutex> lock(Mutex());
        Counts& c = State();
        if (c.devices == 0) {
            SilenceAlsa();
            FilterSdlLog();
            c.started = true;
            if (InitSdlAudio() != 0) {
                *why = SDL_GetError();
                UnfilterSdlLog();
                return false;
            }
        }
        ++c.devices;
        return true;
    }
    static void Stop() {
        std::lock_guard<std::mutex> lock(Mutex());
        Counts& c = State();
        if (c.devices > 0 && --c.devices == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            UnfilterSdlLog();
        }
    }

private:
    struct Counts {
        int outputs = 0;       // SdlOutputs not yet shut down
        int devices = 0;       // of them, those with a device open
        bool started = false;  // SDL was used since the last SDL_Quit
    };
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static Counts& State() {
        static Counts counts;
        return counts;
    }
};

class SdlOutput final : public AudioOutput, private WatchedDevice {
public:
    SdlOutput()
        : m_dwLatencyMs(ChosenOutputLatencyMs()), m_watch(*this, m_notes, SteadyWatchClock(), WATCH_POLL_NS) {
        SdlAudio::AddOutput();
    }
    ~SdlOutput() override { Shutdown(); }

    HRESULT Open(const SampleFormat& format, OutputSource* source) override {
        const OurSdlCalls ours;
        const bool reopening = m_pSource != nullptr;
        Close();
        m_format = format;
        m_pSource = source;
        m_watch.Attach(source, format);
        m_notes.Start();
        std::string why;
        const bool open = OpenDevice(&why);
        if (!open && !reopening) {
            ReportNoDevice(why.c_str());
            return DSERR_NODRIVER;
        }
        // A device that will not take the new format counts as lost until it does.
        m_watch.Started(open);
        if (open) SDL_PauseAudioDevice(m_dwDevice, 0);
        m_bStopping = false;
        m_watchThread = std::thread([this] {
            const OurSdlCalls ours;
            Watch();
            // SDL keeps per-thread state (its error text) for every thread that calls it, and
            // frees it by itself only on the threads it made.
            SDL_TLSCleanup();
        });
        return DS_OK;
    }

    void Close() override {
        const OurSdlCalls ours;
        if (m_watchThread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bStopping = true;
            }
            m_wake.notify_all();
            m_watchThread.join();
        }
        CloseDevice();  // its callbacks end: nothing posts any more
        m_notes.Stop();
    }

    void Shutdown() override {
        const OurSdlCalls ours;
        Close();
        if (m_bShutdown) return;
        m_bShutdown = true;
        SdlAudio::RemoveOutput();
    }

    DWORD DeviceFrames() const override { return m_dwDeviceFrames.load(std::memory_order_relaxed); }

private:
    // The buffer to ask SDL for: the chosen latency at the mix's rate, or the default.
    DWORD WantedFrames() const {
        if (m_dwLatencyMs == 0) return SDL_OUTPUT_DEFAULT_DEVICE_FRAMES;
        const uint64_t frames = static_cast<uint64_t>(m_format.rate) * m_dwLatencyMs / 1000;
        return static_cast<DWORD>(
            std::clamp<uint64_t>(frames, SDL_OUTPUT_MIN_DEVICE_FRAMES, SDL_OUTPUT_MAX_DEVICE_FRAMES));
    }

    // Opens the default device, paused. SDL converts to the device's own rate and channels, so the
    // mixer's format never changes with the device.
    bool OpenDevice(std::string* why) {
        if (!SdlAudio::Start(why)) return false;
        SdlDeviceFormat want{};
        want.freq = static_cast<int>(m_format.rate);
        want.format = SdlFormatOf(m_format.type);
        want.channels = static_cast<Uint8>(m_format.channels);
        want.samples = static_cast<Uint16>(WantedFrames());
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        SdlDeviceFormat have{};
        m_dwDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_dwDevice == 0) {
            *why = SDL_GetError();
            SdlAudio::Stop();
            return false;
        }
        m_widen.assign(
            m_format.type == SampleType::S24 ? static_cast<size_t>(have.samples) * m_format.blockAlign : 0,
            0);
        m_dwDeviceFrames.store(have.samples, std::memory_order_relaxed);
        return true;
    }

    void CloseDevice() {
        if (m_dwDevice == 0) return;
        SDL_CloseAudioDevice(m_dwDevice);
        m_dwDevice = 0;
        m_dwDeviceFrames.store(0, std::memory_order_relaxed);
        SdlAudio::Stop();
    }

    static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlOutput*>(userdata);
        const SampleFormat& f = self->m_format;  // 24-bit frames reach SDL as 32-bit ones
        const DWORD frameBytes = f.type == SampleType::S24 ? 4u * f.channels : f.blockAlign;
        const DWORD frames = static_cast<DWORD>(len) / frameBytes;
        const DWORD mixed = self->m_watch.DeviceAsked(frames);
        const int silent = static_cast<int>((frames - mixed) * frameBytes);
        SDL_memset(stream, SilenceByte(f.type), static_cast<size_t>(silent));
        if (mixed > 0) self->RenderInto(stream + silent, len - silent);
    }

    // The mix into the device's buffer.
    void RenderInto(Uint8* stream, int len) {
        if (m_format.type != SampleType::S24) {
            m_pSource->RenderOutput(stream, static_cast<DWORD>(len) / m_format.blockAlign);
            return;
        }
        // 24-bit frames, widened to the 32-bit samples SDL was given.
        const DWORD frames = static_cast<DWORD>(len) / (4u * m_format.channels);
        const DWORD samples = frames * m_format.channels;
        if (static_cast<size_t>(samples) * 3 > m_widen.size()) {
            SDL_memset(stream, 0, static_cast<size_t>(len));
            return;
        }
        m_pSource->RenderOutput(m_widen.data(), frames);
        const uint8_t* in = m_widen.data();
        for (DWORD i = 0; i < samples; ++i) {
            const uint32_t v = static_cast<uint32_t>(in[3 * i]) << 8 |
                               static_cast<uint32_t>(in[3 * i + 1]) << 16 |
                               static_cast<uint32_t>(in[3 * i + 2]) << 24;
            SDL_memcpy(stream + 4 * i, &v, 4);
        }
    }

    // Waits until `t` or Close; true when Close asked to stop.
    bool WaitUntil(std::chrono::steady_clock::time_point t) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_until(lock, t, [this] { return m_bStopping; });
    }

    void Watch() {
        for (;;) {
            const int64_t next = m_watch.Step();
            if (WaitUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)))) return;
        }
    }

    // The outage watch's device (outage_watch.h), on the watch thread.
    Attempt Reopen() override {
        std::string why;
        if (!OpenDevice(&why)) return Attempt::Failed;
        SDL_PauseAudioDevice(m_dwDevice, 0);
        return Attempt::Open;
    }
    void Drop() override { CloseDevice(); }
    bool Gone() override {
        return m_dwDevice == 0 || SDL_GetAudioDeviceStatus(m_dwDevice) == SDL_AUDIO_STOPPED;
    }
    // Each callback fills the buffer that plays next: none of it is heard yet.
    DWORD UnplayedFrames() const override { return m_dwDeviceFrames.load(std::memory_order_relaxed); }
    int64_t SlackFrames() const override {
        return SLACK_PERIODS * std::max(RealTimeKeeper::PERIOD_FRAMES, WantedFrames());
    }

    const DWORD m_dwLatencyMs;  // chosen when the output was made; 0: the default
    SampleFormat m_format;
    OutputSource* m_pSource = nullptr;
    std::atomic<DWORD> m_dwDeviceFrames{0};  // as the open device granted them
    SDL_AudioDeviceID m_dwDevice = 0;
    std::vector<uint8_t> m_widen;
    DeviceNotes m_notes;  // the lines, reported off the audio thread
    OutageWatch m_watch;  // the outage and the time after it
    std::thread m_watchThread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStopping = false;
    bool m_bShutdown = false;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateSdlOutput() { return std::make_unique<SdlOutput>(); }

}  // namespace dsound_internal
