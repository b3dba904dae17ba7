// The software mixer of one IDirectSound8: the voices of its secondary buffers, mixed in periods
// of MIX_PERIOD_FRAMES in float and converted to the output format. A voice at the output's rate
// and its own frequency is copied straight; any other goes through the band-limited resampler
// (mixer/resample_filter.h), reading ahead of its cursor from the buffer and behind it from the
// cursor's own history; 3 to 8 channels are mixed down to the pair on the way (channel_layout.h).
// One lock guards every voice; API calls hold it only to read or change a few fields, the render
// holds it for one period.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/mixer/kernels.h"
#include "platform/dsound/output/audio_output.h"
#include "platform/dsound/sample_memory.h"
#include "platform/kernel/kernel_internal.h"

namespace dsound_internal {

constexpr DWORD MIX_RAMP_FRAMES = 128;  // gain changes glide over about 3 ms at 44100 Hz
// Gain changes glide over the whole device buffer when that is longer than this (about three of the
// library's passes of 1/60 s): the changes made between two of the device's requests (a fade's
// steps) are then heard as one glide each, not as steps a buffer long.
constexpr DWORD MIX_RAMP_WHOLE_BUFFER_FRAMES = 2048;
DWORD RampFramesFor(DWORD deviceFrames);
constexpr DWORD MIX_SLICE_FRAMES = 64;  // a period is a whole number of these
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
    // The last frames before the cursor as they were played (planar stereo, the newest last): the
    // resampler reads behind the cursor from here, never from the buffer, whose frames behind the
    // cursor a stream may already have refilled. Zero after a new position or the end of a play.
    float historyL[RESAMPLE_HISTORY_FRAMES] = {};
    float historyR[RESAMPLE_HISTORY_FRAMES] = {};
    // Frames played since, not yet copied into the history: they are read again from the buffer when
    // needed, so playing costs nothing more, and copied before the buffer's bytes may change (a Lock).
    uint64_t pendingFirst = 0, pendingCount = 0;

    void ClearHistory();
};

// The mixing state of one secondary buffer. Every field after `frames` is guarded by the
// mixer's lock.
struct Voice {
    std::shared_ptr<SampleMemory> memory;
    SampleFormat format;
    Downmix downmix{};  // for 3 to 8 channels
    DWORD bytes = 0;    // declared size
    DWORD frames = 0;   // whole frames in it; a trailing part frame is never read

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

// How long the render waited for the mixer's lock: waits counted by powers of two of a microsecond
// (bucket i: under 2^i µs, the last one longer), the longest, and the renders that did not wait.
struct LockWaits {
    static constexpr size_t BUCKETS = 16;
    std::array<uint64_t, BUCKETS> counts{};
    uint64_t longestNs = 0;
    uint64_t unwaited = 0;
};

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

    // Copies into the histories of every cursor reading `memory` the frames they played straight from
    // it, before its bytes may change.
    void SettleHistoriesLocked(const SampleMemory* memory);

    // Stops a voice, starting its fade-out tail; the position stays.
    void StopVoiceLocked(Voice& v);

    // Seam: from now on remember which voice passed which offset (DSBPN_OFFSETSTOP for a stop), in
    // order, up to MIX_LOG_SIZE entries; TakeNotifyLog hands out and forgets one voice's entries.
    void StartNotifyLog();
    std::vector<DWORD> TakeNotifyLog(const Voice* voice);
    // Seam: mixes with `kernels` from the next period on, in place of the set chosen at construction.
    void UseKernels(const MixKernels& kernels);

    void RenderOutput(void* dest, DWORD frames) override;
    // Seam: the render's waits for the lock so far.
    LockWaits RenderLockWaits() const;
    void OutputLost() override;
    void OutputBack() override;

private:
    // Mixes the next period: `wanted` frames rounded up to whole slices, MIX_PERIOD_FRAMES at most.
    void MixPeriodLocked(DWORD wanted);
    void MixVoiceLocked(Voice& v, DWORD n);
    // Runs one cursor over `n` output frames; false when a non-looping play reached its end.
    bool RunCursorLocked(Voice& v, PlayCursor& c, DWORD n, bool isMain, bool silent);
    // Adds `n` frames of mono or stereo `v`, one source frame per output frame from frame `first`, to
    // the accumulator from output frame `at`: a constant-gain 16-bit or float stereo span is
    // gathered, anything else mixed at once after the spans gathered before it.
    void AddDirectLocked(const Voice& v, DWORD first, DWORD n, const SpanGains& g, DWORD at);
    // Resamples `n` output frames of `c` through `filter` (or, at one frame per frame from a whole
    // frame, only mixes 3 to 8 channels down) and adds them from output frame `at`; the frames the
    // cursor passes are noted for its history.
    void ResampleLocked(const Voice& v, PlayCursor& c, const ResampleFilter& filter, uint64_t step, DWORD n,
                        const SpanGains& g, DWORD at);
    // The most output frames from `c` whose filter reads fit the scratch frames.
    static DWORD ScratchLimit(const PlayCursor& c, const ResampleFilter& filter, uint64_t step);
    // Source frames from the frame of `c.pos` on that the next `n` output frames read.
    static uint64_t FramesReadAhead(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step);
    // Reads `count` frames of `v` from frame `first` as planar stereo, wrapping to frame 0 when
    // looping and reading silence past the end otherwise.
    void ReadWrappedLocked(const Voice& v, uint64_t first, uint64_t count, bool looping, float* l,
                           float* r) const;
    // The history after `count` more frames from frame `first` were played (silence when `silent`).
    void PushHistoryLocked(const Voice& v, PlayCursor& c, uint64_t first, uint64_t count, bool silent) const;
    // Notes `count` frames from `first` played straight; copies the frames so noted into the history.
    static void NoteStraightFrames(PlayCursor& c, uint64_t first, uint64_t count);
    void SettleHistoryLocked(const Voice& v, PlayCursor& c) const;
    // Mixes the gathered spans in the order they came, two neighbours of one type over the same
    // frames in one pass of the pair loop.
    void MixGatheredLocked();
    // Whether the next `n` output frames of `c` read a byte of a range the application holds locked.
    bool ReadsLockedRangeLocked(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step) const;
    uint64_t StepLocked(const Voice& v) const {
        return (static_cast<uint64_t>(v.frequency) << 32) / m_format.sample.rate;
    }
    void FireNotifiesLocked(const Voice& v, DWORD from, DWORD to);
    void FireStopLocked(const Voice& v);
    void LogLocked(const Voice& v, DWORD offset);
    void MarkAllLostLocked();
    // Takes the lock for the render, counting how long it waited (the clock is read only then).
    std::unique_lock<std::mutex> LockForRender();

    std::mutex m_mutex;
    std::atomic<DWORD> m_dwCooperativeLevel{0};
    std::unique_ptr<AudioOutput> m_pOutput;
    const MixKernels* m_pKernels;  // picked once for this processor
    StoredFormat m_format;
    DWORD m_dwRampFrames = MIX_RAMP_FRAMES;  // for the gain changes of this period
    bool m_bDeviceGone = false;  // the mix runs on, cursors and notifications too, but is not heard
    bool m_bShutdown = false;
    std::vector<Voice*> m_voices;
    alignas(64) float m_afAcc[MIX_PERIOD_FRAMES * 2];
    // The resampler's input (a cursor's history, then the frames from the cursor on) and output.
    static constexpr DWORD MIX_SCRATCH_FRAMES = 4096;
    alignas(64) float m_afScratchL[MIX_SCRATCH_FRAMES];
    alignas(64) float m_afScratchR[MIX_SCRATCH_FRAMES];
    alignas(64) float m_afResampled[MIX_PERIOD_FRAMES * 2];
    // The period's constant-gain 16-bit and float stereo spans not yet mixed; none is left once it
    // ends.
    struct GatheredSpan {
        StereoSpan span;
        DWORD at, n;  // output frames
        bool isFloat;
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
    std::vector<LogEntry> m_log;  // reserved once; the render never grows it
    // The render's waits (LockWaits), written by the render only.
    std::array<std::atomic<uint64_t>, LockWaits::BUCKETS> m_waitCounts{};
    std::atomic<uint64_t> m_longestWaitNs{0};
    std::atomic<uint64_t> m_unwaitedRenders{0};
    std::vector<uint8_t> m_period;  // the last period in the output format
    DWORD m_dwPeriodPos = 0;        // frames of it already handed out
    DWORD m_dwPeriodFill = 0;
};

}  // namespace dsound_internal
