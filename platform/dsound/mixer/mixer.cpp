// The software mixer: periods, voices, cursors, notifications and the output conversion.
#include "platform/dsound/mixer/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace dsound_internal {

// Turns the voices' buffers into output frames on request. RenderOutput hands out what is left of
// the last period and has MixPeriodLocked make the next one, which runs the cursors of the voices,
// sums them in a float accumulator and converts the sum. RunCursorLocked cuts a run into chunks
// for the straight path, whose spans may wait in a gather list, or for the resampler, which also
// needs the frames behind the cursor. Those come from a per-cursor history plus a note of frames
// still to be copied, so SettleHistoriesLocked has to run before a buffer's bytes change. Methods
// named Locked expect m_mutex to be held.
void GainsFor(LONG volume, LONG pan, float* left, float* right) {
    // The bottom of the volume range is exact silence, not the tiny gain the formula would give.
    if (volume <= DSBVOLUME_MIN) {
        *left = *right = 0.0f;
        return;
    }
    const double g = volume == 0 ? 1.0 : std::pow(10.0, volume / 2000.0);
    // Each side takes the pan with its own sign, so only one is ever attenuated. Pan 2000 gives
    // left 10^(-2000/2000) = 0.1 and right 1.0; the volume's gain multiplies both.
    auto side = [](LONG attenuation) {
        if (attenuation <= 0) return 1.0;
        if (attenuation >= 10000) return 0.0;
        return std::pow(10.0, -attenuation / 2000.0);
    };
    *left = static_cast<float>(g * side(pan));
    *right = static_cast<float>(g * side(-pan));
}

void PlayCursor::ClearHistory() {
    std::fill(std::begin(historyL), std::end(historyL), 0.0f);
    std::fill(std::begin(historyR), std::end(historyR), 0.0f);
    pendingCount = 0;
}

Mixer::Mixer(std::unique_ptr<AudioOutput> output)
    : m_pOutput(std::move(output)), m_pKernels(&SelectMixKernels()), m_format(DefaultOutputFormat()) {
    // Eight bytes a frame: room for two channels of up to four bytes a sample.
    m_period.resize(MIX_PERIOD_FRAMES * 8);
    m_voices.reserve(16);
    // A step of exactly one still needs a filter: a cursor may stand between two frames, and 3 to
    // 8 channel voices look one up even at that step.
    PrepareResampleFilter(MIX_ONE);
}

Mixer::~Mixer() { Shutdown(); }

HRESULT Mixer::Open() { return m_pOutput->Open(m_format.sample, this); }

void Mixer::Shutdown() {
    // The output is shut down before the lock is taken, because its callback, RenderOutput, needs
    // the same lock. The destructor calls this again after an explicit Shutdown; the flag below
    // makes the voices' part happen once.
    if (m_pOutput) m_pOutput->Shutdown();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bShutdown) return;
    m_bShutdown = true;
    MarkAllLostLocked();
}

HRESULT Mixer::SetOutputFormat(const StoredFormat& format) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bShutdown) return DSERR_UNINITIALIZED;
        if (std::memcmp(&format.wfx, &m_format.wfx, sizeof format.wfx) == 0) return DS_OK;
    }
    // Every voice's step changes with the output's rate: its filter is made before the render needs it.
    std::vector<DWORD> frequencies;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Voice* v : m_voices) frequencies.push_back(v->frequency);
    }
    // The same quotient as StepLocked computes, so the filter prepared here is the one the render
    // will look up. It is made outside the lock, and the render does not wait for it.
    for (DWORD f : frequencies) PrepareResampleFilter((static_cast<uint64_t>(f) << 32) / format.sample.rate);
    // No callback may run while the format changes under it.
    m_pOutput->Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_format = format;
        // The rest of the old period is dropped: its frames are in the old format and may have
        // another size. With both counts zero, the next RenderOutput mixes afresh.
        m_dwPeriodPos = m_dwPeriodFill = 0;
    }
    return m_pOutput->Open(format.sample, this);
}

StoredFormat Mixer::OutputFormat() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format;
}

// The list holds bare pointers and owns nothing, so a voice has to be removed before it is
// destroyed.
void Mixer::AddVoiceLocked(Voice* voice) {
    m_voices.push_back(voice);
    if (m_bShutdown) voice->lost = true;
}

void Mixer::RemoveVoiceLocked(Voice* voice) {
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
}

void Mixer::StopVoiceLocked(Voice& v) {
    if (!v.playing) return;
    v.playing = false;
    // The tail is a full copy of the main cursor, with its position, gains and history, so the
    // fade continues the sound without a break while main keeps its place. From a gain of 0.5 each
    // frame takes off 0.5 / 256, about 0.002. A glide under way is replaced by the fade, and a
    // tail still fading from an earlier stop is overwritten.
    v.tail = v.main;
    v.tail.rampLeft = MIX_TAIL_FRAMES;
    v.tail.targetL = v.tail.targetR = 0.0f;
    v.tail.stepL = -v.tail.gainL / MIX_TAIL_FRAMES;
    v.tail.stepR = -v.tail.gainR / MIX_TAIL_FRAMES;
    v.tailActive = true;
    FireStopLocked(v);
}

void Mixer::StartNotifyLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.reserve(MIX_LOG_SIZE);
    m_bLogging = true;
}

std::vector<DWORD> Mixer::TakeNotifyLog(const Voice* voice) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DWORD> offsets;
    std::vector<LogEntry> rest;
    // This vector becomes m_log in the swap below, so it needs the full capacity for the render to
    // append without allocating.
    rest.reserve(MIX_LOG_SIZE);
    for (const LogEntry& e : m_log) {
        if (e.voice == voice)
            offsets.push_back(e.offset);
        else
            rest.push_back(e);
    }
    m_log.swap(rest);
    return offsets;
}

// Only the address is kept, so the set must live as long as the mixer uses it.
void Mixer::UseKernels(const MixKernels& kernels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pKernels = &kernels;
}

void Mixer::LogLocked(const Voice& v, DWORD offset) {
    // Once the log is full, further entries are dropped until TakeNotifyLog makes room.
    if (m_bLogging && m_log.size() < MIX_LOG_SIZE) m_log.push_back({&v, offset});
}

void Mixer::FireStopLocked(const Voice& v) {
    for (const EventRef& e : v.stopEvents) kernel_internal::Signal(e);
    // One entry a stop, however many events were signalled, and none for a voice without stop
    // events.
    if (!v.stopEvents.empty()) LogLocked(v, DSBPN_OFFSETSTOP);
}

void Mixer::MarkAllLostLocked() {
    for (Voice* v : m_voices) {
        v->lost = true;
        v->playing = false;
        v->tailActive = false;
    }
}

// An outage loses nothing: the voices play on, unheard, exactly as they would have been heard.
void Mixer::OutputLost() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDeviceGone = true;
}

void Mixer::OutputBack() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDeviceGone = false;
}

std::unique_lock<std::mutex> Mixer::LockForRender() {
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        m_unwaitedRenders.fetch_add(1, std::memory_order_relaxed);
        return lock;
    }
    const auto start = std::chrono::steady_clock::now();
    lock.lock();
    const auto ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count());
    // Finds the first bucket whose limit lies above the wait. 3500 ns is not under 1000 or 2000
    // but is under 4000, so it counts in bucket 2; the last bucket takes everything from 16384 µs
    // up.
    size_t bucket = 0;
    while (bucket + 1 < LockWaits::BUCKETS && ns >= (1000ull << bucket)) ++bucket;
    m_waitCounts[bucket].fetch_add(1, std::memory_order_relaxed);
    if (ns > m_longestWaitNs.load(std::memory_order_relaxed))
        m_longestWaitNs.store(ns, std::memory_order_relaxed);
    return lock;
}

// The counters are read one by one without the lock, so a render running meanwhile may show in
// some of them and not yet in others.
LockWaits Mixer::RenderLockWaits() const {
    LockWaits waits;
    for (size_t i = 0; i < LockWaits::BUCKETS; ++i)
        waits.counts[i] = m_waitCounts[i].load(std::memory_order_relaxed);
    waits.longestNs = m_longestWaitNs.load(std::memory_order_relaxed);
    waits.unwaited = m_unwaitedRenders.load(std::memory_order_relaxed);
    return waits;
}

void Mixer::RenderOutput(void* dest, DWORD frames) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (frames > 0) {
        // Taken anew on every pass, so that API calls can get in between two periods of a long
        // request. The frame size is read under it too, since SetOutputFormat may change it.
        const std::unique_lock<std::mutex> lock = LockForRender();
        const DWORD block = m_format.sample.blockAlign;
        if (m_dwPeriodPos == m_dwPeriodFill) MixPeriodLocked(frames);
        const DWORD n = std::min(frames, m_dwPeriodFill - m_dwPeriodPos);
        std::memcpy(out, m_period.data() + static_cast<size_t>(m_dwPeriodPos) * block,
                    static_cast<size_t>(n) * block);
        m_dwPeriodPos += n;
        out += static_cast<size_t>(n) * block;
        frames -= n;
    }
}

DWORD RampFramesFor(DWORD deviceFrames) {
    return deviceFrames > MIX_RAMP_WHOLE_BUFFER_FRAMES ? deviceFrames : MIX_RAMP_FRAMES;
}

void Mixer::MixPeriodLocked(DWORD wanted) {
    // No more than the device asks for (in whole slices), so that what a program does between two
    // of a device's short requests is heard at the next one, not a whole period later.
    const DWORD n = std::min(MIX_PERIOD_FRAMES, (std::max<DWORD>(wanted, 1) + MIX_SLICE_FRAMES - 1) /
                                                    MIX_SLICE_FRAMES * MIX_SLICE_FRAMES);
    m_dwRampFrames = RampFramesFor(m_pOutput->DeviceFrames());
    std::fill(m_afAcc, m_afAcc + 2 * n, 0.0f);
    if (!m_bShutdown) {
        for (Voice* v : m_voices) MixVoiceLocked(*v, n);
        // Spans still gathered must reach the accumulator before it is converted, and while the
        // lock still keeps the buffers they point into.
        MixGatheredLocked();
    }
    ConvertOutput(*m_pKernels, m_afAcc, n, m_format.sample, m_period.data());
    m_dwPeriodPos = 0;
    m_dwPeriodFill = n;
}

void Mixer::MixVoiceLocked(Voice& v, DWORD n) {
    if (v.frames == 0 || !v.memory->Valid()) return;
    if (v.lost) v.tailActive = false;  // a stop's fade-out is not heard either
    if (v.tailActive) {
        const uint64_t step = StepLocked(v);
        // The tail runs no further than its fade. With periods of 64 frames, a tail of 256 lasts
        // four of them.
        const DWORD left = std::min(n, v.tail.rampLeft);
        const bool silent = m_bDeviceGone || ReadsLockedRangeLocked(v, v.tail, left, step);
        if (!RunCursorLocked(v, v.tail, left, false, silent) || v.tail.rampLeft == 0) v.tailActive = false;
    }
    if (v.playing) {
        // A glide starts from the gain reached so far, so a change during an earlier glide makes
        // no jump. From 1.0 to 0.5 over 128 frames the step is -0.5 / 128, about -0.0039.
        if (v.gainChanged) {
            v.gainChanged = false;
            v.main.rampLeft = m_dwRampFrames;
            v.main.stepL = (v.main.targetL - v.main.gainL) / static_cast<float>(m_dwRampFrames);
            v.main.stepR = (v.main.targetR - v.main.gainR) / static_cast<float>(m_dwRampFrames);
        }
        const uint64_t step = StepLocked(v);
        // While the device is away, or the buffer lost, the cursors run and notify as usual; only the
        // samples are left out.
        const bool silent = m_bDeviceGone || v.lost || ReadsLockedRangeLocked(v, v.main, n, step);
        // A play that reaches its end by itself rewinds and gets no fade-out tail, unlike one
        // ended by StopVoiceLocked. The history is cleared so that the next play does not filter
        // against the end of this one.
        if (!RunCursorLocked(v, v.main, n, true, silent)) {
            v.playing = false;
            v.main.pos = 0;
            v.main.ClearHistory();
            FireStopLocked(v);
        }
    }
}

bool Mixer::ReadsLockedRangeLocked(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step) const {
    const std::vector<LockedRange>& locks = v.memory->LocksLocked();
    if (locks.empty()) return false;
    if (n == 0) return false;
    // Frames [first, last) with the wrap of a looping buffer; the history behind them is the voice's own.
    const uint64_t first = c.pos >> 32;
    const uint64_t last = first + FramesReadAhead(v, c, n, step);
    const DWORD block = v.format.blockAlign;
    if (last - first >= v.frames) return v.memory->OverlapsLockedRangeLocked(0, v.frames * block);
    if (last <= v.frames)
        return v.memory->OverlapsLockedRangeLocked(static_cast<DWORD>(first * block),
                                                   static_cast<DWORD>(last * block));
    // Past the end only a looping cursor reads on from the start; any other reads silence there.
    // In a buffer of 1000 frames, reading 900 to 1100 checks 900 to 1000 and, when looping, 0 to
    // 100.
    return v.memory->OverlapsLockedRangeLocked(static_cast<DWORD>(first * block), v.frames * block) ||
           (c.looping &&
            v.memory->OverlapsLockedRangeLocked(0, static_cast<DWORD>((last - v.frames) * block)));
}

namespace {

bool IsDirect(const Voice& v, const PlayCursor& c, uint64_t step) {
    return step == MIX_ONE && static_cast<uint32_t>(c.pos) == 0 && v.format.channels <= 2;
}

}  // namespace

// Needs n of at least 1. From a whole frame at a step of 1.5, four output frames end at 4.5, so
// direct is 5, and a filter of 16 taps reaches 8 further, to 13. The cursor itself moves 6. The
// larger count is used because passed frames are noted for the history and so have to count as
// read, even where a big step outruns the filter.
uint64_t Mixer::FramesReadAhead(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step) {
    const uint64_t frac = static_cast<uint32_t>(c.pos);
    const uint64_t direct = ((frac + (n - 1) * step) >> 32) + 1;
    if (IsDirect(v, c, step)) return direct;
    const uint64_t moved = (frac + n * step) >> 32;
    return std::max(direct + ResampleFilterFor(step).taps / 2, moved);
}

DWORD Mixer::ScratchLimit(const PlayCursor& c, const ResampleFilter& filter, uint64_t step) {
    // Output frame i reads up to frame ((frac + i * step) >> 32) + taps/2 after the history, and the
    // history after n frames starts at frame (frac + n * step) >> 32 of the scratch.
    const uint64_t frac = static_cast<uint32_t>(c.pos);
    const uint64_t room = MIX_SCRATCH_FRAMES - RESAMPLE_HISTORY_FRAMES;
    const uint64_t reads = ((room - filter.taps / 2 - 1) << 32) - frac;
    const uint64_t moves = (room << 32) - frac;
    // The first quotient is the index of the last output frame that fits, hence the + 1: with
    // reads worth 10 frames and a step of 2, frames 0 to 5 fit, six in all. The second is already
    // a count. The period's length caps both because m_afResampled holds no more.
    return static_cast<DWORD>(std::min<uint64_t>({reads / step + 1, moves / step, MIX_PERIOD_FRAMES}));
}

void Mixer::ReadWrappedLocked(const Voice& v, uint64_t first, uint64_t count, bool looping, float* l,
                              float* r) const {
    const uint8_t* src = v.memory->Data();
    uint64_t done = 0;
    while (done < count) {
        uint64_t frame = first + done;
        if (frame >= v.frames) {
            if (!looping) {
                std::fill(l + done, l + count, 0.0f);
                std::fill(r + done, r + count, 0.0f);
                return;
            }
            // Noted frames are counted on past the end of a looping buffer, so the index may lie
            // beyond it. Reading 30 frames from 90 in a buffer of 100 takes 10 from frame 90 and
            // then 20 from frame 0.
            frame %= v.frames;
        }
        const uint64_t run = std::min<uint64_t>(count - done, v.frames - frame);
        ReadPlanar(*m_pKernels, v.format, v.downmix, src, static_cast<DWORD>(frame), static_cast<DWORD>(run),
                   l + done, r + done);
        done += run;
    }
}

void Mixer::PushHistoryLocked(const Voice& v, PlayCursor& c, uint64_t first, uint64_t count,
                              bool silent) const {
    constexpr uint64_t SIZE = RESAMPLE_HISTORY_FRAMES;
    const uint64_t fresh = std::min(count, SIZE);
    const size_t keep = static_cast<size_t>(SIZE - fresh);
    std::copy(c.historyL + fresh, c.historyL + SIZE, c.historyL);
    std::copy(c.historyR + fresh, c.historyR + SIZE, c.historyR);
    if (silent) {
        std::fill(c.historyL + keep, c.historyL + SIZE, 0.0f);
        std::fill(c.historyR + keep, c.historyR + SIZE, 0.0f);
        return;
    }
    // Only the newest frames are read when more were played than the history holds; everything
    // before them would have been shifted out anyway.
    ReadWrappedLocked(v, first + count - fresh, fresh, c.looping, c.historyL + keep, c.historyR + keep);
}

void Mixer::NoteStraightFrames(PlayCursor& c, uint64_t first, uint64_t count) {
    // Only the last RESAMPLE_HISTORY_FRAMES matter; they follow on from those noted before (a
    // looping buffer's frames counted on past its end, as ReadWrappedLocked reads them).
    if (c.pendingCount == 0) c.pendingFirst = first;
    c.pendingCount += count;
    if (c.pendingCount > RESAMPLE_HISTORY_FRAMES) {
        c.pendingFirst += c.pendingCount - RESAMPLE_HISTORY_FRAMES;
        c.pendingCount = RESAMPLE_HISTORY_FRAMES;
    }
}

void Mixer::SettleHistoryLocked(const Voice& v, PlayCursor& c) const {
    if (c.pendingCount == 0) return;
    const uint64_t first = c.pendingFirst, count = c.pendingCount;
    c.pendingCount = 0;
    PushHistoryLocked(v, c, first, count, false);
}

void Mixer::SettleHistoriesLocked(const SampleMemory* memory) {
    // The tail is settled as well as the main cursor, because it carries its own copy of the
    // history and its own noted frames, and several voices may read the same memory.
    for (Voice* v : m_voices) {
        if (v->memory.get() != memory) continue;
        SettleHistoryLocked(*v, v->main);
        SettleHistoryLocked(*v, v->tail);
    }
}

void Mixer::ResampleLocked(const Voice& v, PlayCursor& c, const ResampleFilter& filter, uint64_t step,
                           DWORD n, const SpanGains& g, DWORD at) {
    constexpr DWORD HISTORY = RESAMPLE_HISTORY_FRAMES;
    const uint64_t frac = static_cast<uint32_t>(c.pos);
    const uint64_t fresh = FramesReadAhead(v, c, n, step);
    // In the scratch arrays, index HISTORY is the cursor's frame and the filter's past lies just
    // before it. With 16 taps that is 7 frames; if 3 are noted as pending, the newest 4 of the
    // history come first and those 3 follow from the buffer.
    const DWORD behind = filter.taps / 2 - 1;  // all of the history the filter reads
    // The newest frames of the history: those played straight since the last copy (still in the
    // buffer, which no Lock has handed out since) after what the history holds.
    const uint64_t fromPending = std::min<uint64_t>(behind, c.pendingCount);
    const uint64_t fromHistory = behind - fromPending;
    float* l = m_afScratchL + HISTORY - behind;
    float* r = m_afScratchR + HISTORY - behind;
    std::copy(c.historyL + HISTORY - fromHistory, c.historyL + HISTORY, l);
    std::copy(c.historyR + HISTORY - fromHistory, c.historyR + HISTORY, r);
    ReadWrappedLocked(v, c.pendingFirst + c.pendingCount - fromPending, fromPending, c.looping,
                      l + fromHistory, r + fromHistory);
    ReadWrappedLocked(v, c.pos >> 32, fresh, c.looping, m_afScratchL + HISTORY, m_afScratchR + HISTORY);
    MixGatheredLocked();  // they come first
    const bool ramp = g.dl != 0.0f || g.dr != 0.0f;
    // A mono source's frames are read into both channels: the filter is told they are the same
    // frames, so that it may filter them once.
    const float* right = v.format.channels == 1 ? l : r;
    if (step == MIX_ONE && frac == 0) {  // 3 to 8 channels, mixed down only
        for (DWORD i = 0; i < n; ++i) {
            m_afResampled[2 * i] = m_afScratchL[HISTORY + i];
            m_afResampled[2 * i + 1] = m_afScratchR[HISTORY + i];
        }
        AddStereo(m_afResampled, n, g, m_afAcc + 2 * at);
    } else if (!ramp) {
        m_pKernels->resample(filter, l, right, frac, step, n, g.l, g.r, m_afAcc + 2 * at);
    } else {
        // The resample loop takes constant gains and adds to its destination. A glide is therefore
        // resampled at full gain into a cleared buffer, and AddStereo applies the changing gains
        // afterwards.
        std::fill(m_afResampled, m_afResampled + 2 * n, 0.0f);
        m_pKernels->resample(filter, l, right, frac, step, n, 1.0f, 1.0f, m_afResampled);
        AddStereo(m_afResampled, n, g, m_afAcc + 2 * at);
    }
    // The frames the cursor passes join the history as if played straight: read again from the
    // buffer only when they are needed.
    NoteStraightFrames(c, c.pos >> 32, (frac + n * step) >> 32);
}

void Mixer::AddDirectLocked(const Voice& v, DWORD first, DWORD n, const SpanGains& g, DWORD at) {
    const uint8_t* src = v.memory->Data();
    const bool ramp = g.dl != 0.0f || g.dr != 0.0f;
    const bool isFloat = v.format.type == SampleType::F32;
    if ((v.format.type == SampleType::S16 || isFloat) && v.format.channels == 2 && !ramp) {
        if (m_nGathered == m_gathered.size()) MixGatheredLocked();
        // The span keeps a pointer into the buffer, not a copy of the samples. It is valid because
        // the lock is held until the period's spans are mixed.
        m_gathered[m_nGathered++] =
            GatheredSpan{{src, static_cast<uint64_t>(first) << 32, MIX_ONE, g.l, g.r}, at, n, isFloat};
        return;
    }
    // Spans gathered earlier go in first: float sums round, so another order could give slightly
    // different results.
    MixGatheredLocked();
    m_pKernels->span(v.format, src, first, n, g, m_afAcc + 2 * at);
}

void Mixer::MixGatheredLocked() {
    const MixKernels& k = *m_pKernels;
    for (size_t i = 0; i < m_nGathered; ++i) {
        const GatheredSpan& a = m_gathered[i];
        float* acc = m_afAcc + 2 * a.at;
        if (i + 1 < m_nGathered) {
            const GatheredSpan& b = m_gathered[i + 1];
            // Only direct neighbours over the same output frames are paired, which keeps the
            // order. Of three such spans, the first two go together and the third alone.
            if (b.at == a.at && b.n == a.n && b.isFloat == a.isFloat) {
                (a.isFloat ? k.directFloatPair : k.directPair)(a.span, b.span, a.n, acc);
                ++i;
                continue;
            }
        }
        (a.isFloat ? k.directFloat : k.direct)(a.span, a.n, acc);
    }
    m_nGathered = 0;
}

void Mixer::FireNotifiesLocked(const Voice& v, DWORD from, DWORD to) {
    for (const NotifyPoint& p : v.notifies) {
        // The range includes from and excludes to, so successive ranges meet without signalling a
        // point twice or skipping it.
        if (p.dwOffset >= from && p.dwOffset < to) {
            kernel_internal::Signal(p.event);
            LogLocked(v, p.dwOffset);
        }
    }
}

bool Mixer::RunCursorLocked(Voice& v, PlayCursor& c, DWORD n, bool isMain, bool silent) {
    const uint64_t step = StepLocked(v);
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    const ResampleFilter* filter = nullptr;  // looked up only when the cursor is resampled
    const DWORD block = v.format.blockAlign;
    DWORD done = 0;
    while (done < n) {
        DWORD chunk = n - done;
        if (c.rampLeft > 0) chunk = std::min(chunk, c.rampLeft);
        // Output frames until the cursor reaches or passes the end, rounded up; pos must lie
        // before the end. With 4 frames left and a step of 1.5 that is 3, which leaves the cursor
        // 0.5 past the end, to be carried into the next loop.
        const uint64_t toEnd = (end - c.pos + step - 1) / step;
        if (toEnd < chunk) chunk = static_cast<DWORD>(toEnd);
        const bool direct = IsDirect(v, c, step);
        if (!direct) {
            if (filter == nullptr) filter = &ResampleFilterFor(step);
            chunk = std::min(chunk, ScratchLimit(c, *filter, step));
        }
        const bool ramp = c.rampLeft > 0;
        const SpanGains g{c.gainL, c.gainR, ramp ? c.stepL : 0.0f, ramp ? c.stepR : 0.0f};
        // A glide counts as heard even at zero gain, or a fade-in from silence would lose its
        // first chunk.
        const bool heard = !silent && (g.l != 0.0f || g.r != 0.0f || ramp);
        const uint64_t first = c.pos >> 32;
        if (direct && !silent) {
            if (heard) AddDirectLocked(v, static_cast<DWORD>(first), chunk, g, done);
            NoteStraightFrames(c, first, chunk);
        } else if (heard) {
            ResampleLocked(v, c, *filter, step, chunk, g, done);
        } else {
            // Noted frames are older than this chunk, so they enter the history first. An
            // audible-path chunk at zero gain still pushes its real samples, ready for when the
            // gain rises; a silent one pushes zeros without reading the buffer.
            SettleHistoryLocked(v, c);
            PushHistoryLocked(v, c, first, ((c.pos + chunk * step) >> 32) - first, silent);
        }
        if (ramp) {
            c.rampLeft -= chunk;
            if (c.rampLeft == 0) {
                // The exact targets are set at the end of a glide, so rounding in the steps does
                // not stay in the gain.
                c.gainL = c.targetL;
                c.gainR = c.targetR;
            } else {
                c.gainL += c.stepL * static_cast<float>(chunk);
                c.gainR += c.stepR * static_cast<float>(chunk);
            }
        }
        const uint64_t before = c.pos;
        c.pos += chunk * step;
        done += chunk;
        if (c.pos >= end) {
            // Runs to the declared size rather than the last whole frame, so a point in a trailing
            // part frame is signalled too.
            if (isMain) FireNotifiesLocked(v, static_cast<DWORD>((before >> 32) * block), v.bytes);
            if (!c.looping) return false;
            // The remainder also covers a step longer than the whole buffer. A cursor landing
            // exactly on 0 makes the range below empty, and a point at offset 0 is then signalled
            // by the next chunk, once.
            c.pos = (c.pos - end) % end;
            if (isMain) FireNotifiesLocked(v, 0, static_cast<DWORD>((c.pos >> 32) * block));
        } else if (isMain) {
            FireNotifiesLocked(v, static_cast<DWORD>((before >> 32) * block),
                               static_cast<DWORD>((c.pos >> 32) * block));
        }
        if (!isMain && c.rampLeft == 0) return true;
    }
    return true;
}

}  // namespace dsound_internal
