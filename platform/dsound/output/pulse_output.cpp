// The PulseAudio output (also PipeWire's PulseAudio server): a playback stream on the default
// server through PulseAudio's client library, on a thread of its own running the library's main
// loop. The server asks for a short period whenever its queue for us falls a period below the
// latency, so a few periods stay queued ahead of the sound card: a late wake-up of ours is covered
// by what is queued, where an output that refills only once its one buffer has played has nothing
// left. The thread also runs the outage watch (outage_watch.h): a server that goes away is connected
// to again every second, one that stops asking is waited for, and meanwhile the mix keeps to real
// time. It reports only about the device (device_report.h): lost, back, and a latency that grew
// because the server ran out of sound.
#include <pthread.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dsound/output/audio_output.h"
#include "platform/dsound/output/device_report.h"
#include "platform/dsound/output/outage_watch.h"

namespace dsound_internal {

namespace {

// The latency when the program chose none (DirectSoundSetOutputLatency): 17 ms at 44100 Hz queued
// in periods of 2.9 ms, so that the server or we may be 14 ms late without a gap. After a gap it
// grows by a step, up to the largest, and the output says so: on a busy machine it settles where no
// gap comes (measured on two cores loaded by a build: 768 frames fixed had 0 to 3 gaps a minute,
// 1024 frames none).
constexpr DWORD PULSE_DEFAULT_LATENCY_FRAMES = 768;
constexpr DWORD PULSE_DEFAULT_PERIOD_FRAMES = 128;
constexpr DWORD PULSE_LATENCY_GROWTH_FRAMES = 256;
constexpr DWORD PULSE_LARGEST_DEFAULT_LATENCY_FRAMES = 1536;
// A chosen latency (a player's, large) is served in two periods, for the fewest wake-ups. It starts
// as the default until the mix first carries sound: the server fills the whole latency at once, so
// a large one opened at the start would queue that much silence before the first sound.
constexpr DWORD PULSE_PERIODS_PER_LATENCY = 2;
constexpr DWORD PULSE_MIN_LATENCY_FRAMES = 64;
constexpr auto PULSE_CONNECT_TIMEOUT =
    std::chrono::seconds(2);  // the first Open; a retry gets the watch's limit
// A lost server shows at once, through its connection; the watch needs no polling of its own.
constexpr int64_t WATCH_POLL_NS = 1000 * OutageWatch::MILLISECOND_NS;

pa_sample_format_t PulseFormatOf(SampleType t) {
    switch (t) {
        case SampleType::U8:
            return PA_SAMPLE_U8;
        case SampleType::S16:
            return PA_SAMPLE_S16LE;
        case SampleType::S24:
            return PA_SAMPLE_S24LE;
        case SampleType::S32:
            return PA_SAMPLE_S32LE;
        case SampleType::F32:
            return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_S16LE;
}

// The calling thread's scheduling for a thread that must wake on time: real time where the system
// grants it to this user (a real-time priority limit, as audio groups have), else the highest
// priority the nice limit allows. Failures leave it as it was.
void RaiseThreadPriority() {
    rlimit rt{};
    if (getrlimit(RLIMIT_RTPRIO, &rt) == 0 && rt.rlim_cur > 0) {
        sched_param p{};
        p.sched_priority = static_cast<int>(std::min<rlim_t>(rt.rlim_cur, 10));
        if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0) return;  // this thread
    }
    rlimit nice{};
    int best = -20;  // root, or a limit that allows it
    if (getrlimit(RLIMIT_NICE, &nice) == 0 && nice.rlim_cur != RLIM_INFINITY && geteuid() != 0)
        best = 20 - static_cast<int>(std::min<rlim_t>(nice.rlim_cur, 40));
    const id_t tid = static_cast<id_t>(gettid());
    if (best < getpriority(PRIO_PROCESS, tid)) setpriority(PRIO_PROCESS, tid, best);
}

class PulseOutput final : public AudioOutput, private WatchedDevice {
public:
    PulseOutput()
        : m_dwLatencyMs(ChosenOutputLatencyMs()),
          m_watch(*this, m_notes, SteadyWatchClock(), WATCH_POLL_NS) {}
    ~PulseOutput() override { Close(); }

    HRESULT Open(const SampleFormat& format, OutputSource* source) override {
        const bool reopening = m_pSource != nullptr;
        Close();
        m_format = format;
        m_pSource = source;
        m_watch.Attach(source, format);
        m_notes.Start();
        // The largest request the server may make: the chosen latency or the largest default.
        const uint64_t chosenFrames = static_cast<uint64_t>(format.rate) * m_dwLatencyMs / 1000;
        m_ownBuffer.assign(
            static_cast<size_t>(std::max<uint64_t>(chosenFrames, PULSE_LARGEST_DEFAULT_LATENCY_FRAMES) +
                                PULSE_DEFAULT_PERIOD_FRAMES) *
                format.blockAlign,
            0);
        m_pLoop = pa_mainloop_new();
        if (m_pLoop == nullptr) return DSERR_OUTOFMEMORY;
        StartConnecting();
        const Clock::time_point deadline = Clock::now() + PULSE_CONNECT_TIMEOUT;
        while (m_phase == Phase::Connecting && !m_bFailed && Clock::now() < deadline) Iterate(deadline);
        const bool open = m_phase == Phase::Playing;
        if (!open) {
            Disconnect();
            if (!reopening) {
                // Quietly: the caller may try another output, and says why if none opens.
                pa_mainloop_free(m_pLoop);
                m_pLoop = nullptr;
                m_pSource = nullptr;
                return DSERR_NODRIVER;
            }
        }
        // A server that will not take the new format counts as lost until it does.
        m_watch.Started(open);
        m_bStopping.store(false);
        m_bRunning = true;
        m_thread = std::thread([this] { Run(); });
        return DS_OK;
    }

    void Close() override {
        if (m_thread.joinable()) {
            m_bStopping.store(true);
            pa_mainloop_wakeup(m_pLoop);
            m_thread.join();
            m_bRunning = false;
        }
        m_notes.Stop();
        Disconnect();
        if (m_pLoop != nullptr) pa_mainloop_free(m_pLoop);
        m_pLoop = nullptr;
    }

    DWORD DeviceFrames() const override { return m_dwDeviceFrames.load(std::memory_order_relaxed); }
    // The server keeps the latency granted queued (its target length).
    DWORD QueuedFrames() const override { return m_dwQueuedFrames.load(std::memory_order_relaxed); }

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase {
        Connecting,  // a context or stream on the way
        Playing,     // the stream is up and asking for sound
        Away,        // nothing connected
    };

    // The latency to ask the server for, and the period of its requests, in frames at the mix's rate.
    DWORD LatencyFrames() const {
        if (!UsesChosenLatency()) return m_dwDefaultLatencyFrames;
        const uint64_t frames = static_cast<uint64_t>(m_format.rate) * m_dwLatencyMs / 1000;
        return static_cast<DWORD>(std::max<uint64_t>(frames, PULSE_MIN_LATENCY_FRAMES));
    }
    DWORD PeriodFrames() const {
        return UsesChosenLatency() ? std::max<DWORD>(LatencyFrames() / PULSE_PERIODS_PER_LATENCY, 1)
                                   : PULSE_DEFAULT_PERIOD_FRAMES;
    }
    bool UsesChosenLatency() const { return m_dwLatencyMs != 0 && m_bSoundStarted; }
    pa_buffer_attr BufferAttr() const {
        const uint32_t block = m_format.blockAlign;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = LatencyFrames() * block;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = PeriodFrames() * block;
        attr.fragsize = static_cast<uint32_t>(-1);
        return attr;
    }

    // Starts connecting to the default server; the callbacks carry it on to a playing stream.
    void StartConnecting() {
        m_phase = Phase::Connecting;
        m_bFailed = false;
        m_pContext = pa_context_new(pa_mainloop_get_api(m_pLoop), ProgramName());
        if (m_pContext == nullptr) {
            m_bFailed = true;
            return;
        }
        pa_context_set_state_callback(m_pContext, &PulseOutput::OnContextState, this);
        // Never start a server: a library's program should not leave one behind.
        if (pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) m_bFailed = true;
    }

    static const char* ProgramName() {
        const char* name = program_invocation_short_name;
        return name != nullptr && *name != '\0' ? name : "bexaro";
    }

    static void OnContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<PulseOutput*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                self->StartStream();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->m_bFailed = true;
                break;
            default:
                break;
        }
    }

    void StartStream() {
        pa_sample_spec sampleFormat{};
        sampleFormat.format = PulseFormatOf(m_format.type);
        sampleFormat.rate = m_format.rate;
        sampleFormat.channels = static_cast<uint8_t>(m_format.channels);
        pa_channel_map speakers;  // the wave file order: mono, or front left and right
        pa_channel_map_init_auto(&speakers, sampleFormat.channels, PA_CHANNEL_MAP_WAVEEX);
        m_pStream = pa_stream_new(m_pContext, "sound", &sampleFormat, &speakers);
        if (m_pStream == nullptr) {
            m_bFailed = true;
            return;
        }
        pa_stream_set_state_callback(m_pStream, &PulseOutput::OnStreamState, this);
        pa_stream_set_write_callback(m_pStream, &PulseOutput::OnWritable, this);
        pa_stream_set_underflow_callback(m_pStream, &PulseOutput::OnUnderflow, this);
        const pa_buffer_attr attr = BufferAttr();
        // The latency asked for is the whole of it, the sound card's part included.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(m_pStream, nullptr, &attr, flags, nullptr, nullptr) < 0)
            m_bFailed = true;
    }

    static void OnStreamState(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseOutput*>(userdata);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                self->m_phase = Phase::Playing;
                self->NoteGranted(s);
                if (self->m_bRunning) self->m_watch.DeviceOpened();  // a retry's (Open tells it itself)
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                self->m_bFailed = true;
                break;
            default:
                break;
        }
    }

    // What the server granted of the latency and the period asked for.
    void NoteGranted(pa_stream* s) {
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
        if (attr == nullptr) return;
        const DWORD block = m_format.blockAlign;
        m_dwDeviceFrames.store(attr->minreq / block, std::memory_order_relaxed);
        m_dwLatencyGranted = attr->tlength / block;
        m_dwQueuedFrames.store(m_dwLatencyGranted, std::memory_order_relaxed);
        m_dwLeadFrames = attr->tlength > attr->minreq ? (attr->tlength - attr->minreq) / block : 0;
    }

    // The server ran out of our sound: the default latency grows by a step, once a gap. Not while
    // the mix is kept up after an outage (a server that is back may hold a new client up and then
    // take a burst), nor a latency the program chose.
    static void OnUnderflow(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseOutput*>(userdata);
        if (self->m_dwLatencyMs != 0 || self->m_watch.KeepingUp()) return;
        if (self->m_dwDefaultLatencyFrames >= PULSE_LARGEST_DEFAULT_LATENCY_FRAMES) return;
        self->m_dwDefaultLatencyFrames =
            std::min(self->m_dwDefaultLatencyFrames + PULSE_LATENCY_GROWTH_FRAMES,
                     PULSE_LARGEST_DEFAULT_LATENCY_FRAMES);
        const pa_buffer_attr attr = self->BufferAttr();
        if (pa_operation* op = pa_stream_set_buffer_attr(s, &attr, &PulseOutput::OnGranted, self))
            pa_operation_unref(op);
        self->m_notes.Post(
            DeviceNotes::Note::LatencyGrown,
            static_cast<unsigned>(1000ull * self->m_dwDefaultLatencyFrames / self->m_format.rate));
    }
    static void OnGranted(pa_stream* s, int success, void* userdata) {
        if (success) static_cast<PulseOutput*>(userdata)->NoteGranted(s);
    }

    // The server has room for `bytes`: the mix fills them, in the server's own memory.
    static void OnWritable(pa_stream* s, size_t bytes, void* userdata) {
        auto* self = static_cast<PulseOutput*>(userdata);
        const size_t block = self->m_format.blockAlign;
        while (bytes >= block) {
            void* data = nullptr;
            size_t n = bytes;
            bool own = false;
            if (pa_stream_begin_write(s, &data, &n) < 0 || data == nullptr) {
                // No memory of the server's to be had: the request is filled from a buffer of our
                // own (made at Open), which pa_stream_write copies, rather than dropped.
                own = true;
                data = self->m_ownBuffer.data();
                n = self->m_ownBuffer.size();
            }
            n = std::min(n, bytes) / block * block;
            if (n == 0) {
                if (!own) pa_stream_cancel_write(s);
                return;
            }
            const DWORD frames = static_cast<DWORD>(n / block);
            const DWORD mixed = self->m_watch.DeviceAsked(frames);
            const size_t silent = static_cast<size_t>(frames - mixed) * block;
            std::memset(data, SilenceByte(self->m_format.type), silent);
            if (mixed > 0) self->m_pSource->RenderOutput(static_cast<uint8_t*>(data) + silent, mixed);
            const bool bStarts = !self->m_bSoundStarted && CarriesSound(data, n, self->m_format.type);
            if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= n;
            if (bStarts) self->StartChosenLatency(s);
        }
    }

    // True when the mixed bytes hold anything but silence (0, or 0x80 for unsigned 8 bits).
    static bool CarriesSound(const void* data, size_t bytes, SampleType type) {
        const auto* p = static_cast<const uint8_t*>(data);
        const uint8_t silence = type == SampleType::U8 ? 0x80 : 0x00;
        return std::any_of(p, p + bytes, [silence](uint8_t b) { return b != silence; });
    }

    // The first sound is queued behind the default latency only: from now on the server keeps the
    // chosen one, filled after what is queued (nothing queued is dropped or delayed).
    void StartChosenLatency(pa_stream* s) {
        m_bSoundStarted = true;
        if (m_dwLatencyMs == 0) return;
        const pa_buffer_attr attr = BufferAttr();
        if (pa_operation* op = pa_stream_set_buffer_attr(s, &attr, &PulseOutput::OnGranted, this))
            pa_operation_unref(op);
    }

    void Disconnect() {
        if (m_pStream != nullptr) {
            pa_stream_set_state_callback(m_pStream, nullptr, nullptr);
            pa_stream_set_write_callback(m_pStream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_pStream, nullptr, nullptr);
            pa_stream_disconnect(m_pStream);
            pa_stream_unref(m_pStream);
            m_pStream = nullptr;
        }
        if (m_pContext != nullptr) {
            pa_context_set_state_callback(m_pContext, nullptr, nullptr);
            pa_context_disconnect(m_pContext);
            pa_context_unref(m_pContext);
            m_pContext = nullptr;
        }
        m_dwDeviceFrames.store(0, std::memory_order_relaxed);
        m_dwQueuedFrames.store(0, std::memory_order_relaxed);
    }

    // One pass of the main loop: waits for the server, a wake-up from Close, or `until`.
    void Iterate(Clock::time_point until) {
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        const int timeoutUs = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 1000000));
        if (pa_mainloop_prepare(m_pLoop, timeoutUs) < 0) return;
        if (pa_mainloop_poll(m_pLoop) < 0) return;
        pa_mainloop_dispatch(m_pLoop);
    }

    void Run() {
        pthread_setname_np(pthread_self(), "bexaro-audio");  // for ps, top and a debugger
        RaiseThreadPriority();
        while (!m_bStopping.load()) {
            const int64_t next = m_watch.Step();
            Iterate(Clock::time_point(std::chrono::nanoseconds(next)));
        }
    }

    // The outage watch's device (outage_watch.h), on the main loop's thread.
    Attempt Reopen() override {
        StartConnecting();
        return m_bFailed ? Attempt::Failed : Attempt::Opening;
    }
    void Drop() override {
        Disconnect();
        m_phase = Phase::Away;
    }
    bool Gone() override { return m_bFailed; }
    // Right after each of our writes the server holds the whole latency unplayed.
    DWORD UnplayedFrames() const override { return m_dwLatencyGranted; }
    // It holds at least the latency less a period between requests: the mix moves on when what was
    // heard lags real time by a period.
    int64_t SlackFrames() const override {
        return static_cast<int64_t>(RealTimeKeeper::PERIOD_FRAMES) - static_cast<int64_t>(m_dwLeadFrames);
    }

    const DWORD m_dwLatencyMs;  // chosen when the output was made; 0: the default
    SampleFormat m_format;
    OutputSource* m_pSource = nullptr;
    std::atomic<DWORD> m_dwDeviceFrames{0};  // the period the server asks for
    std::atomic<DWORD> m_dwQueuedFrames{0};  // the latency granted, for QueuedFrames
    // As the last stream was granted them: the latency, which the server holds unplayed right after
    // each of our writes (so at the last request before a loss), and what it holds at least between
    // requests, the latency less a period.
    DWORD m_dwLatencyGranted = 0;
    DWORD m_dwLeadFrames = 0;
    DWORD m_dwDefaultLatencyFrames = PULSE_DEFAULT_LATENCY_FRAMES;  // grown after gaps
    bool m_bSoundStarted = false;  // the mix has carried sound (the main loop's thread, and Open before it)
    pa_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    // The connection's state; the thread that runs the main loop only.
    Phase m_phase = Phase::Away;
    bool m_bFailed = false;            // the context or the stream failed or ended
    DeviceNotes m_notes;               // the lines, reported off the audio thread
    std::vector<uint8_t> m_ownBuffer;  // for a request when the server's memory is not to be had
    OutageWatch m_watch;               // the outage and the time after it
    bool m_bRunning = false;           // the thread runs the main loop (set before it starts)
    std::thread m_thread;
    std::atomic<bool> m_bStopping{false};
};

}  // namespace

std::unique_ptr<AudioOutput> CreatePulseOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace dsound_internal
