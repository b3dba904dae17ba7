// The outage watch (outage_watch.h).
#include "platform/dsound/output/outage_watch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace dsound_internal {

namespace {

// Watches whether an output device still asks for frames, and keeps the mix moving in real time
// while it does not. DeviceAsked records each request in atomics; Step reads them, moves between
// Open, Opening and Closed, and returns when it wants to run next. When requests stop,
// StartKeepingUp anchors the keeper to a time and a frame count, and once they resume DeviceAsked
// trims them until the mix is level with the clock. Attach must come first, since it supplies the
// source and the rate.
class SteadyClock final : public WatchClock {
public:
    int64_t NowNs() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

constexpr int64_t FOREVER = INT64_MAX;

}  // namespace

const WatchClock& SteadyWatchClock() {
    static const SteadyClock clock;
    return clock;
}

OutageWatch::OutageWatch(WatchedDevice& device, DeviceNotes& notes, const WatchClock& clock, int64_t pollNs)
    : m_device(device), m_notes(notes), m_clock(clock), m_pollNs(pollNs) {}

void OutageWatch::Attach(OutputSource* source, const SampleFormat& format) {
    m_pSource = source;
    m_dwRate = format.rate;
    m_keeper.Attach(source, format);
}

void OutageWatch::Started(bool bOpen) {
    const int64_t now = m_clock.NowNs();
    m_lastStepNs = now;
    m_requestsSeen = m_requests.load(std::memory_order_acquire);
    if (bOpen) {
        Opened(now);
        return;
    }
    // An anchor that no request has followed yet still holds, so a failed restart goes on from it
    // instead of shifting the timeline.
    if (!m_bKeepingUp || m_bAskingSinceAnchor) StartKeepingUp(now);
    SetLost(true);
    m_state = State::Closed;
    m_deadlineNs = now + RETRY_INTERVAL_NS;
}

void OutageWatch::DeviceOpened() { Opened(m_clock.NowNs()); }

void OutageWatch::Opened(int64_t now) {
    m_state = State::Open;
    m_openedNs = now;
    m_bAskedSinceOpen = false;
}

// Returns how many of the requested frames to mix, fewer while the mix is ahead of the clock. At
// 48000 Hz, 10 ms after an anchor at frame 1000, 1480 are due; with a margin of 1500, 2800 frames
// out and 480 asked for, the mix would be 300 ahead, so 180 are mixed.
DWORD OutageWatch::DeviceAsked(DWORD frames) {
    const int64_t now = m_clock.NowNs();
    DWORD mixed = frames;
    const int64_t holdUntil = m_holdUntilNs.load(std::memory_order_acquire);
    if (holdUntil != 0 && now < holdUntil) {
        const int64_t due = m_holdAnchorFrames.load(std::memory_order_relaxed) +
                            (now - m_holdAnchorNs.load(std::memory_order_relaxed)) * m_dwRate / 1000000000LL;
        const int64_t ahead = static_cast<int64_t>(m_keeper.FramesOut()) + frames - due -
                              m_holdMarginFrames.load(std::memory_order_relaxed);
        if (ahead > 0) mixed = static_cast<DWORD>(frames - std::min<int64_t>(frames, ahead));
    }
    const uint64_t out = m_keeper.CountFrames(mixed);
    m_lastRequestFrames.store(out, std::memory_order_relaxed);
    m_lastRequestNs.store(now, std::memory_order_relaxed);
    // The release comes after the time and frame count are stored, so a Step that sees the new
    // count sees them too.
    m_requests.fetch_add(1, std::memory_order_release);
    // Told before the device renders, so that its first request is heard.
    if (m_bAway.load(std::memory_order_acquire)) SetLost(false);
    return mixed;
}

bool OutageWatch::Lost() const {
    std::lock_guard<std::mutex> lock(m_lostMutex);
    return m_bLost;
}

// Called from both Step and DeviceAsked. The mutex stays held through the source call and the
// post, so both hear of losses and returns in the order they happened; an unchanged state tells
// nobody.
void OutageWatch::SetLost(bool bLost) {
    std::lock_guard<std::mutex> lock(m_lostMutex);
    if (m_bLost == bLost) return;
    m_bLost = bLost;
    m_bAway.store(bLost, std::memory_order_release);
    if (bLost) {
        m_pSource->OutputLost();
        m_notes.Post(DeviceNotes::Note::Lost);
    } else {
        m_pSource->OutputBack();
        m_notes.Post(DeviceNotes::Note::Back);
    }
}

// Twice the time the queued and slack frames take to play: 4800 unplayed and a slack of -1200 at
// 48000 Hz give 250 ms, unless the minimum is longer.
int64_t OutageWatch::QuietLimitNs() const {
    const int64_t frames =
        static_cast<int64_t>(m_device.UnplayedFrames()) + std::llabs(m_device.SlackFrames());
    return std::max<int64_t>(MIN_QUIET_NS, 2 * frames * 1000000000LL / m_keeper.Rate());
}

void OutageWatch::StartKeepingUp(int64_t now) {
    if (m_bAskedSinceOpen) {
        // What the device had heard at its last request (or when the watch was last held).
        const uint64_t taken = m_lastRequestFrames.load(std::memory_order_relaxed);
        const int64_t at = std::max(m_lastRequestNs.load(std::memory_order_relaxed), m_heldNs);
        // Counts only what was played as heard: 9600 frames taken with 2400 unplayed anchor at
        // 7200. The min stops the unsigned difference from wrapping.
        m_keeper.Anchor(at, taken - std::min<uint64_t>(taken, m_device.UnplayedFrames()));
    } else {
        m_keeper.Anchor(now, m_keeper.FramesOut());
    }
    // The hold is lifted while its anchor and margin change, and set again once all three are
    // stored.
    HoldUntil(0);
    m_holdAnchorNs.store(m_keeper.AnchorNs(), std::memory_order_relaxed);
    m_holdAnchorFrames.store(static_cast<int64_t>(m_keeper.AnchorFrames()), std::memory_order_relaxed);
    // A device holds what it has queued ahead of what it plays, takes its next request before that
    // has played (within its slack), and may take a period early.
    m_holdMarginFrames.store(static_cast<int64_t>(m_device.UnplayedFrames()) +
                                 std::max<int64_t>(m_device.SlackFrames(), 0) + RealTimeKeeper::PERIOD_FRAMES,
                             std::memory_order_relaxed);
    HoldUntil(FOREVER);
    m_bKeepingUp = true;
    m_bAskingSinceAnchor = false;
    m_llKeepUpUntilNs = FOREVER;
}

void OutageWatch::LoseDevice(int64_t now) {
    // Must precede Drop, because the anchor is worked out from the device's unplayed frames and
    // slack.
    if (!m_bKeepingUp || m_bAskingSinceAnchor) StartKeepingUp(now);
    SetLost(true);
    m_device.Drop();
    m_state = State::Closed;
    m_deadlineNs = now + RETRY_INTERVAL_NS;
}

int64_t OutageWatch::Step() {
    int64_t now = m_clock.NowNs();
    const bool away = m_bKeepingUp && !m_bAskingSinceAnchor;
    // A gap this long between steps means the watch itself was held up, so the device's silence is
    // counted afresh from now. While away the old anchor stands, and the missed time is still made
    // up.
    if (!away && now - m_lastStepNs > STALL_LIMIT_NS) m_heldNs = now;

    const uint64_t requests = m_requests.load(std::memory_order_acquire);
    if (requests != m_requestsSeen) {
        m_requestsSeen = requests;
        m_bAskedSinceOpen = true;
        // The first request after an anchor ends the open-ended catching up: the keeper and the
        // hold both run on for KEEP_UP_AFTER_BACK_NS and then stop together.
        if (m_bKeepingUp && !m_bAskingSinceAnchor) {
            m_bAskingSinceAnchor = true;
            m_llKeepUpUntilNs = now + KEEP_UP_AFTER_BACK_NS;
            HoldUntil(m_llKeepUpUntilNs);
        }
    }

    int64_t quietSince = 0;
    switch (m_state) {
        case State::Open: {
            if (m_device.Gone()) {
                LoseDevice(now);
                break;
            }
            quietSince = std::max({m_lastRequestNs.load(std::memory_order_relaxed), m_openedNs, m_heldNs});
            const int64_t quiet = now - quietSince;
            const bool nowAway = m_bKeepingUp && !m_bAskingSinceAnchor;
            // Two limits apply: past the shorter one the keeper quietly takes over the mix, and
            // only past STALL_LIMIT_NS is the device declared lost.
            if (m_bAskedSinceOpen && !nowAway && quiet > QuietLimitNs()) StartKeepingUp(now);
            if (quiet > STALL_LIMIT_NS) {
                if (m_bAskedSinceOpen)
                    SetLost(true);  // kept: a stopped server or a suspended sink asks again
                else
                    LoseDevice(now);  // open, but it never asked
            }
            break;
        }
        case State::Opening:
            if (m_device.Gone() || now >= m_deadlineNs) {
                m_device.Drop();
                m_state = State::Closed;
                m_deadlineNs = now + RETRY_INTERVAL_NS;
            }
            break;
        case State::Closed:
            if (now < m_deadlineNs) break;
            switch (m_device.Reopen()) {
                case WatchedDevice::Attempt::Open:
                    // Reopen may take a while, so the clock is read again; otherwise the retry
                    // interval would shrink and the next step could mistake the wait for a stall.
                    now = m_clock.NowNs();
                    Opened(now);
                    break;
                case WatchedDevice::Attempt::Opening:
                    now = m_clock.NowNs();
                    m_state = State::Opening;
                    m_deadlineNs = now + RETRY_INTERVAL_NS;
                    break;
                case WatchedDevice::Attempt::Failed:
                    now = m_clock.NowNs();
                    m_deadlineNs = now + RETRY_INTERVAL_NS;
                    break;
            }
            break;
    }

    if (m_bKeepingUp) {
        if (now >= m_llKeepUpUntilNs) {
            m_bKeepingUp = false;
            HoldUntil(0);
        } else {
            m_keeper.KeepUp(now, m_bAskingSinceAnchor ? m_device.SlackFrames() : 0);
        }
    }
    m_lastStepNs = now;

    int64_t next = now + m_pollNs;
    if (m_bKeepingUp) next = std::min(next, now + m_keeper.PeriodNs());
    if (m_state == State::Open) {
        // The tests above are strict, so one nanosecond is added to wake just past a limit rather
        // than on it. A limit already acted on is left out, or it would keep asking for an
        // immediate step.
        if (m_bAskedSinceOpen && !(m_bKeepingUp && !m_bAskingSinceAnchor))
            next = std::min(next, quietSince + QuietLimitNs() + 1);
        if (!m_bAway.load(std::memory_order_acquire)) next = std::min(next, quietSince + STALL_LIMIT_NS + 1);
    } else {
        next = std::min(next, m_deadlineNs);
    }
    return std::max(next, now + MILLISECOND_NS);  // never a busy loop
}

}  // namespace dsound_internal
