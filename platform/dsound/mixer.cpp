// The software mixer: periods, voices, cursors, notifications and the output conversion.
#include "platform/dsound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsound {

// Mixes the voices into the output format whenever the output asks for frames. RenderOutput hands
// out a finished period and mixes the next one when that is used up: each voice's fade-out tail
// and main cursor run through RunCursorLocked, which adds samples to a float accumulator, moves
// the position and signals notifications, and the sum is then converted. Constant-gain 16-bit
// stereo spans are gathered first so that neighbours can share a pass. The Locked methods expect
// the caller to hold m_mutex, while the output is opened, closed and shut down without it.
void GainsFor(LONG volume, LONG pan, float* left, float* right) {
    if (volume <= DSBVOLUME_MIN) {
        *left = *right = 0.0f;
        return;
    }
    // Volume -2000 gives 10^-1 = 0.1.
    const double g = volume == 0 ? 1.0 : std::pow(10.0, volume / 2000.0);
    // Only the far side is attenuated: pan 1000 gives the left 10^-0.5, about 0.316, and the right
    // 1.0.
    auto side = [](LONG attenuation) {
        if (attenuation <= 0) return 1.0;
        if (attenuation >= 10000) return 0.0;
        return std::pow(10.0, -attenuation / 2000.0);
    };
    *left = static_cast<float>(g * side(pan));
    *right = static_cast<float>(g * side(-pan));
}

Mixer::Mixer(std::unique_ptr<AudioOutput> output)
    : m_pOutput(std::move(output)),
      m_pKernels(&SelectMixKernels()),
      m_format(DefaultOutputFormat()) {
    // 8 bytes a frame hold stereo at 32 bits. The buffer is not resized when the format changes,
    // so an output frame must fit in that.
    m_period.resize(MIX_PERIOD_FRAMES * 8);
    m_voices.reserve(16);
}

Mixer::~Mixer() { Shutdown(); }

HRESULT Mixer::Open() { return m_pOutput->Open(m_format.sample, this); }

void Mixer::Shutdown() {
    // Done before taking the lock, because a render still under way needs m_mutex to finish.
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
    // No callback may run while the format changes under it.
    m_pOutput->Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_format = format;
        // What is left of the period is in the old format; equal position and fill make the next
        // render mix a new one.
        m_dwPeriodPos = m_dwPeriodFill = 0;
    }
    return m_pOutput->Open(format.sample, this);
}

StoredFormat Mixer::OutputFormat() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format;
}

// The pointer is not owned: a voice must be removed, under the same lock, before it is destroyed.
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
    // The tail is a copy of the main cursor gliding from its present gain to zero: from 0.5, each
    // frame takes off 0.5 / 256. The main position stays put, and a voice started again plays
    // beside its own tail. A second stop replaces a tail not yet mixed.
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
    // This vector becomes the log, so it needs the full capacity too, or LogLocked would allocate
    // during a render.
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

// The set is kept by address and must outlive its use by the mixer.
void Mixer::UseKernels(const MixKernels& kernels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pKernels = &kernels;
}

void Mixer::LogLocked(const Voice& v, DWORD offset) {
    // Once the log is full, further entries are dropped.
    if (m_bLogging && m_log.size() < MIX_LOG_SIZE) m_log.push_back({&v, offset});
}

void Mixer::FireStopLocked(const Voice& v) {
    for (const EventRef& e : v.stopEvents) kernel_internal::Signal(e);
    if (!v.stopEvents.empty()) LogLocked(v, DSBPN_OFFSETSTOP);
}

// No stop events are signalled here, unlike in StopVoiceLocked.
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

void Mixer::RenderOutput(void* dest, DWORD frames) {
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (frames > 0) {
        // Taken anew for each piece, so API calls can get in between periods. With 100 frames left
        // over, a request for 700 is served as 100, 512 and 88.
        std::lock_guard<std::mutex> lock(m_mutex);
        const DWORD block = m_format.sample.blockAlign;
        if (m_dwPeriodPos == m_dwPeriodFill) MixPeriodLocked();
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

void Mixer::MixPeriodLocked() {
    const DWORD n = MIX_PERIOD_FRAMES;
    m_dwRampFrames = RampFramesFor(m_pOutput->DeviceFrames());
    std::fill(m_acc, m_acc + 2 * n, 0.0f);
    if (!m_bShutdown) {
        for (Voice* v : m_voices) MixVoiceLocked(*v, n);
        // Spans still gathered must reach the accumulator before it is converted.
        MixGatheredLocked();
    }
    ConvertOutput(*m_pKernels, m_acc, n, m_format.sample, m_period.data());
    m_dwPeriodPos = 0;
    m_dwPeriodFill = n;
}

void Mixer::MixVoiceLocked(Voice& v, DWORD n) {
    // A buffer without whole frames would make RunCursorLocked take a remainder by zero when the
    // cursor wraps.
    if (v.frames == 0 || !v.memory->Valid()) return;
    if (v.lost) v.tailActive = false;  // a stop's fade-out is not heard either
    if (v.tailActive) {
        const uint64_t step = (static_cast<uint64_t>(v.frequency) << 32) / m_format.sample.rate;
        const DWORD left = std::min(n, v.tail.rampLeft);
        const bool silent = m_bDeviceGone || ReadsLockedRangeLocked(v, v.tail, left, step);
        if (!RunCursorLocked(v, v.tail, left, false, silent) || v.tail.rampLeft == 0) v.tailActive = false;
    }
    if (v.playing) {
        if (v.gainChanged) {
            v.gainChanged = false;
            // The glide starts from the gain reached so far, so a change in the middle of another
            // glide makes no jump. One longer than a period goes on in the next.
            v.main.rampLeft = m_dwRampFrames;
            v.main.stepL = (v.main.targetL - v.main.gainL) / static_cast<float>(m_dwRampFrames);
            v.main.stepR = (v.main.targetR - v.main.gainR) / static_cast<float>(m_dwRampFrames);
        }
        const uint64_t step = (static_cast<uint64_t>(v.frequency) << 32) / m_format.sample.rate;
        // While the device is away, or the buffer lost, the cursors run and notify as usual; only the
        // samples are left out.
        const bool silent = m_bDeviceGone || v.lost || ReadsLockedRangeLocked(v, v.main, n, step);
        if (!RunCursorLocked(v, v.main, n, true, silent)) {
            v.playing = false;
            v.main.pos = 0;
            FireStopLocked(v);
        }
    }
}

bool Mixer::ReadsLockedRangeLocked(const Voice& v, const PlayCursor& c, DWORD n, uint64_t step) const {
    const std::vector<LockedRange>& locks = v.memory->LocksLocked();
    if (locks.empty()) return false;
    if (n == 0) return false;
    // The last output frame reads frame floor(pos + (n - 1) * step) and the one after it (which
    // at the end of a looping buffer is frame 0): `last` is one past that neighbour.
    const uint64_t first = c.pos >> 32;
    const uint64_t last = ((c.pos + step * (n - 1)) >> 32) + 2;
    const DWORD block = v.format.blockAlign;
    // A stretch as long as the buffer touches every frame. A shorter one that wraps is tested in
    // two parts: with 1000 frames, 900 to 1100 becomes 900 to 1000 and 0 to 100.
    if (last - first >= v.frames) return v.memory->OverlapsLockedRangeLocked(0, v.frames * block);
    if (last <= v.frames)
        return v.memory->OverlapsLockedRangeLocked(static_cast<DWORD>(first * block),
                                                   static_cast<DWORD>(last * block));
    return v.memory->OverlapsLockedRangeLocked(static_cast<DWORD>(first * block), v.frames * block) ||
           v.memory->OverlapsLockedRangeLocked(0, static_cast<DWORD>((last - v.frames) * block));
}

void Mixer::AddSpanLocked(const Voice& v, uint64_t pos, uint64_t step, DWORD n, const SpanGains& g,
                          DWORD at) {
    const uint8_t* src = v.memory->Data();
    const bool ramp = g.dl != 0.0f || g.dr != 0.0f;
    if (v.format.type == SampleType::kS16 && v.format.channels == 2 && !ramp) {
        if (m_nGathered == m_gathered.size()) MixGatheredLocked();
        // With a step of one frame and no fraction, source frames are used as they are; otherwise
        // two neighbours are interpolated.
        const bool direct = step == MIX_ONE && static_cast<uint32_t>(pos) == 0;
        m_gathered[m_nGathered++] = GatheredSpan{{src, pos, step, g.l, g.r}, at, n, direct};
        return;
    }
    // Earlier spans go in first, so the float sums are made in voice order.
    MixGatheredLocked();
    MixSpan(v.format, src, pos, step, n, g, m_acc + 2 * at);
}

void Mixer::MixGatheredLocked() {
    const MixKernels& k = *m_pKernels;
    for (size_t i = 0; i < m_nGathered; ++i) {
        const GatheredSpan& a = m_gathered[i];
        float* acc = m_acc + 2 * a.at;
        if (i + 1 < m_nGathered) {
            const GatheredSpan& b = m_gathered[i + 1];
            // Only neighbours with the same frames and the same kind of loop pair up. Three such
            // spans become one pair and a single.
            if (b.at == a.at && b.n == a.n && b.direct == a.direct) {
                (a.direct ? k.directPair : k.linearPair)(a.span, b.span, a.n, acc);
                ++i;
                continue;
            }
        }
        (a.direct ? k.direct : k.linear)(a.span, a.n, acc);
    }
    m_nGathered = 0;
}

void Mixer::FireNotifiesLocked(const Voice& v, DWORD from, DWORD to) {
    for (const NotifyPoint& p : v.notifies) {
        // The range is half open, so chunks that meet at an offset signal it once: 0 to 2048
        // includes 0 but leaves 2048 to the next chunk.
        if (p.dwOffset >= from && p.dwOffset < to) {
            kernel_internal::Signal(p.event);
            LogLocked(v, p.dwOffset);
        }
    }
}

// Cuts the output frames into chunks that each keep one gain slope and stay inside the buffer, so
// the inner loops need no bounds checks. The position must be below the end on entry and the
// frequency above zero, since the step is a divisor.
bool Mixer::RunCursorLocked(Voice& v, PlayCursor& c, DWORD n, bool isMain, bool silent) {
    const uint64_t step = (static_cast<uint64_t>(v.frequency) << 32) / m_format.sample.rate;
    const uint64_t end = static_cast<uint64_t>(v.frames) << 32;
    const uint64_t safeEnd = end - MIX_ONE;  // below it, frame floor(p) + 1 is inside the buffer
    const uint8_t* src = v.memory->Data();
    const DWORD block = v.format.blockAlign;
    float* acc = m_acc;
    DWORD done = 0;
    while (done < n) {
        DWORD chunk = n - done;
        if (c.rampLeft > 0) chunk = std::min(chunk, c.rampLeft);
        // Output frames until the position reaches the end, rounded up: 3 source frames at step
        // 2.0 give 2.
        const uint64_t toEnd = (end - c.pos + step - 1) / step;
        if (toEnd < chunk) chunk = static_cast<DWORD>(toEnd);
        const bool interp = step != MIX_ONE || static_cast<uint32_t>(c.pos) != 0;
        bool edge = false;
        // Interpolation also reads the following frame, which the last one lacks. With 100 frames,
        // position 98.0 and step 0.5, the chunk is cut to 2 frames (98.0 and 98.5); 99.0 and 99.5
        // are then mixed singly as edges.
        if (interp && c.pos + (chunk - 1) * step >= safeEnd) {
            const uint64_t safe = c.pos < safeEnd ? (safeEnd - c.pos + step - 1) / step : 0;
            if (safe > 0) {
                chunk = static_cast<DWORD>(safe);
            } else {
                chunk = 1;
                edge = true;
            }
        }
        const bool ramp = c.rampLeft > 0;
        const SpanGains g{c.gainL, c.gainR, ramp ? c.stepL : 0.0f, ramp ? c.stepR : 0.0f};
        // Leaving out the samples does not hold up the ramp, position or notifications below.
        if (!silent && (g.l != 0.0f || g.r != 0.0f || ramp)) {
            if (edge) {
                MixGatheredLocked();  // they come first
                const DWORD i = static_cast<DWORD>(c.pos >> 32);
                float l0, r0, l1 = 0.0f, r1 = 0.0f;
                ReadFrame(v.format, src, i, &l0, &r0);
                // Past the last frame, a looping buffer blends into frame 0 and any other into
                // silence.
                if (i + 1 < v.frames)
                    ReadFrame(v.format, src, i + 1, &l1, &r1);
                else if (c.looping)
                    ReadFrame(v.format, src, 0, &l1, &r1);
                const float f = static_cast<float>(static_cast<uint32_t>(c.pos)) * (1.0f / 4294967296.0f);
                acc[2 * done] += (l0 + (l1 - l0) * f) * g.l;
                acc[2 * done + 1] += (r0 + (r1 - r0) * f) * g.r;
            } else {
                AddSpanLocked(v, c.pos, step, chunk, g, done);
            }
        }
        if (ramp) {
            c.rampLeft -= chunk;
            if (c.rampLeft == 0) {
                // Setting the target itself removes the rounding error of the added steps.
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
            // Runs to the declared size, not the last whole frame: in 1002 bytes of 4-byte frames,
            // a point at 1001 is still signalled.
            if (isMain) FireNotifiesLocked(v, static_cast<DWORD>((before >> 32) * block), v.bytes);
            if (!c.looping) return false;
            // Keeps the overshoot, fraction included, so a loop does not drift; the remainder
            // covers a step longer than the whole buffer.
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

}  // namespace dsound
