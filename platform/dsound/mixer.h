// The software mixer of one IDirectSound8: the voices of its secondary buffers, mixed in periods
// of MIX_PERIOD_FRAMES in float and converted to the output format. One lock guards every voice;
// API calls hold it only to read or change a few fields, the render holds it for one period.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "platform/dsound/output.h"
#include "platform/dsound/mixer/kernels.h"
#include "platform/dsound/sample_memory.h"

namespace dsound {

constexpr DWORD MIX_RAMP_FRAMES = 128;  // gain changes glide over about 3 ms at 44100 Hz
// Gain changes glide over the whole device buffer when that is longer than this (about three of the
// library's passes of 1/60 s): the changes made between two of the device's requests (a fade's
// steps) are then heard as one glide each, not as steps a buffer long.
constexpr DWORD MIX_RAMP_WHOLE_BUFFER_FRAMES = 2048;
DWORD RampFramesFor(DWORD deviceFrames);
constexpr DWORD MIX_TAIL_FRAMES = 256;  // a Stop fades out over about 6 ms

using EventRef = std::shared_ptr<kernel_internal::KernelEvent>;

struct NotifyPoint {
    DWORD dwOffset;
    EventRef event;  // kept alive even if the application closes the handle
};

// A read position with its gains. Positions are source frames in 32.32 fixed point.
struct PlayCursor {
    uint64_t pos = 0;
    bool looping = false;
    float gainL = 1.0f, gainR = 1.0f;
    float stepL = 0.0f, stepR = 0.0f;  // per output frame while rampLeft > 0
    DWORD rampLeft = 0;
    float targetL = 1.0f, targetR = 1.0f;
};

// The mixing state of one secondary buffer. Every field after `frames` is guarded by the
// mixer's lock.
struct Voice {
    std::shared_ptr<SampleMemory> memory;
    SampleFormat format;
    DWORD bytes = 0;   // declared size
    DWORD frames = 0;  // whole frames in it; a trailing part frame is never read

    bool playing = false;
    // Only by the MarkLost seam (a playing voice runs on unheard) or a mixer's shutdown (which stops
    // every voice): an outage loses no buffer.
    bool lost = false;
    bool gainChanged = false;
    DWORD frequency = 0;  // Hz
    PlayCursor main;
    bool tailActive = false;
    PlayCursor tail;
    std::vector<NotifyPoint> notifies;  // sorted by offset
    std::vector<EventRef> stopEvents;   // DSBPN_OFFSETSTOP
};

// Gains of a volume (hundredths of a dB) and pan: 10^(v/2000), the far side attenuated by |pan|.
void GainsFor(LONG volume, LONG pan, float* left, float* right);

class Mixer final : public OutputSource {
public:
    explicit Mixer(std::unique_ptr<AudioOutput> output);
    ~Mixer();

    // Opens the output at the default format.
    HRESULT Open();
    // Closes the output for good; voices stay callable and count as lost from then on.
    void Shutdown();
    // The output it was built with.
    AudioOutput& Output() { return *m_pOutput; }
    // The cooperative level set on the device (0 before SetCooperativeLevel).
    void SetCooperativeLevel(DWORD level) { m_dwCooperativeLevel = level; }
    DWORD CooperativeLevel() const { return m_dwCooperativeLevel; }

    std::mutex& Mutex() { return m_mutex; }
    // Reopens the output at a new format (an API call; takes the lock itself).
    HRESULT SetOutputFormat(const StoredFormat& format);
    StoredFormat OutputFormat();

    void AddVoiceLocked(Voice* voice);
    void RemoveVoiceLocked(Voice* voice);
    // True once the mixer has shut down: nothing renders any more, so nothing can be restored.
    // A device that is only gone does not count: the mix goes on, silently, until it is back.
    bool ShutDownLocked() const { return m_bShutdown; }
    DWORD OutputRateLocked() const { return m_format.sample.rate; }

    // Stops a voice, starting its fade-out tail; the position stays.
    void StopVoiceLocked(Voice& v);

    // Seam: from now on remember which voice passed which offset (DSBPN_OFFSETSTOP for a stop), in
    // order, up to MIX_LOG_SIZE entries; TakeNotifyLog hands out and forgets one voice's entries.
    void StartNotifyLog();
    std::vector<DWORD> TakeNotifyLog(const Voice* voice);
    // Seam: mixes with `kernels` from the next period on, in place of the set chosen at construction.
    void UseKernels(const MixKernels& kernels);

    void RenderOutput(void* dest, DWORD frames) override;
    void OutputLost() override;
    void OutputBack() override;

private:
    void MixPeriodLocked();
    void MixVoiceLocked(Voice& v, DWORD n);
    // Runs one cursor over `n` output frames; false when a non-looping play reached its end.
    bool RunCursorLocked(Voice& v, PlayCursor& c, DWORD n, bool isMain, bool silent);
    // Adds `n` frames of `v` from `pos` by `step` to the accumulator from output frame `at`: a
    // constant-gain 16-bit stereo span is gathered, anything else mixed at once after the spans
    // gathered before it.
    void AddSpanLocked(const Voice& v, uint64_t pos, uint64_t step, DWORD n, const SpanGains& g, DWORD at);
    // Mixes the gathered spans in the order they came, two neighbours over the same frames in one
    // pass of the pair loop.
    void MixGatheredLocked();
    // Whether the next `n` output frames of `c` read a byte of a range the application holds locked.
    bool ReadsLockedRangeLocked(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step) const;
    void FireNotifiesLocked(const Voice& v, DWORD from, DWORD to);
    void FireStopLocked(const Voice& v);
    void LogLocked(const Voice& v, DWORD offset);
    void MarkAllLostLocked();

    std::mutex m_mutex;
    std::atomic<DWORD> m_dwCooperativeLevel{0};
    std::unique_ptr<AudioOutput> m_pOutput;
    const MixKernels* m_pKernels;  // picked once for this processor
    StoredFormat m_format;
    DWORD m_dwRampFrames = MIX_RAMP_FRAMES;  // for the gain changes of this period
    bool m_bDeviceGone = false;  // the mix runs on, cursors and notifications too, but is not heard
    bool m_bShutdown = false;
    std::vector<Voice*> m_voices;
    alignas(64) float m_acc[MIX_PERIOD_FRAMES * 2];
    // The period's constant-gain 16-bit stereo spans not yet mixed; none is left once it ends.
    struct GatheredSpan {
        StereoSpan span;
        DWORD at, n;  // output frames
        bool direct;
    };
    static constexpr size_t MIX_GATHER_SIZE = 64;
    std::array<GatheredSpan, MIX_GATHER_SIZE> m_gathered;
    size_t m_nGathered = 0;
    struct LogEntry {
        const Voice* voice;
        DWORD offset;
    };
    static constexpr size_t MIX_LOG_SIZE = 8192;
    bool m_bLogging = false;
    std::vector<LogEntry> m_log;    // reserved once; the render never grows it
    std::vector<uint8_t> m_period;  // the last period in the output format
    DWORD m_dwPeriodPos = 0;        // frames of it already handed out
    DWORD m_dwPeriodFill = 0;
};

}  // namespace dsound
