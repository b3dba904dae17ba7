// The one watch over an output's device, shared by the outputs: it notices a device that fails or
// stops asking for sound, keeps the mix to real time while the device is quiet or away, reopens a
// device that failed, and tells the mix when the device is lost and when it is back (and posts the
// lines, device_notes.h, so that no thread of the device's reports them itself).
//
// The rule, the same for every output:
// - A device that has not asked for sound for longer than it had queued (plus its slack), a quiet
//   device, is owed real time: the mix is rendered into nothing from the device's last request (less
//   what it had not yet played) at real-time pace, so that when it asks again the mix is where real
//   time has brought it, and no more is lost than the quiet time itself. Quiet for more than
//   STALL_LIMIT_NS, the device counts as lost; it is kept, since a server that is stopped or a sink
//   that is suspended asks again on its own.
// - A device that failed (its server went away, its driver stopped it) is lost at once and dropped,
//   and reopened every RETRY_INTERVAL_NS; time the watch could not see (a reopening that hung) is made
//   up at twice real time.
// - The device is back at its first request, which is heard; the mix stays kept up with real time
//   for KEEP_UP_AFTER_BACK_NS, beyond the device's own slack (a device that is back may ask unevenly).
//   Over that time, and while it is away, a device that takes sound faster than real time (a server
//   that renders the time it was stopped in a burst, a sink that takes a new client's first blocks
//   at once) gets silence for what it takes ahead, so the mix stays where real time has brought it.
// - When the watch itself was held (the whole process stopped), the device's silence over that time
//   was not the device's: the mix resumes where it stood.
// Threads: DeviceAsked comes from the thread that renders for the device; Step, DeviceOpened and
// the WatchedDevice calls from the output's own thread; Attach and Started before that thread runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/dsound/output/audio_output.h"
#include "platform/dsound/output/device_notes.h"
#include "platform/dsound/output/real_time_keeper.h"

namespace dsound_internal {

// The watch's time, in nanoseconds of a steady clock; a test's own clock in tests.
class WatchClock {
public:
    virtual int64_t NowNs() const = 0;

protected:
    ~WatchClock() = default;
};

// std::chrono::steady_clock.
const WatchClock& SteadyWatchClock();

// What the watch asks of an output's device.
class WatchedDevice {
public:
    enum class Attempt {
        Open,     // open, and about to ask for sound
        Opening,  // under way: DeviceOpened follows, or Gone
        Failed,   // not now
    };
    // Tries to open the device again; may take long.
    virtual Attempt Reopen() = 0;
    // Lets go of a device that failed, or of an attempt that took too long.
    virtual void Drop() = 0;
    // True once the open device (or the attempt) failed: it will not ask again.
    virtual bool Gone() = 0;
    // Of the frames the device had taken at its last request, those it had not yet played.
    virtual DWORD UnplayedFrames() const = 0;
    // How far a device that asks for sound may lag real time before the mix is moved on without it
    // (negative: how far it must be ahead, holding that much more than it plays).
    virtual int64_t SlackFrames() const = 0;

protected:
    ~WatchedDevice() = default;
};

class OutageWatch {
public:
    static constexpr int64_t MILLISECOND_NS = 1000000;
    // Quiet for this long, the device counts as lost. An idle null sink may pause for 2 s.
    static constexpr int64_t STALL_LIMIT_NS = 4000 * MILLISECOND_NS;
    static constexpr int64_t RETRY_INTERVAL_NS = 1000 * MILLISECOND_NS;  // also an attempt's time limit
    // After the device is back, how long the mix is still kept up with real time. A device that
    // comes back to an idle server may ask for nothing at first (a null sink renders in blocks of up
    // to 2 s).
    static constexpr int64_t KEEP_UP_AFTER_BACK_NS = 5000 * MILLISECOND_NS;
    // The shortest quiet that is owed real time: above a busy machine's late wake-ups.
    static constexpr int64_t MIN_QUIET_NS = 250 * MILLISECOND_NS;

    // `pollNs`: how often Step wants to run when nothing else is due (to ask Gone). The lost and back
    // lines go to `notes`.
    OutageWatch(WatchedDevice& device, DeviceNotes& notes, const WatchClock& clock, int64_t pollNs);

    // The mix and its format, for the Open that follows.
    void Attach(OutputSource* source, const SampleFormat& format);
    // The Open's outcome: the device is open, or it would not open (lost until it does).
    void Started(bool bOpen);
    // An attempt that Reopen left under way has an open device, which will ask for sound.
    void DeviceOpened();
    // The device asks for `frames` frames, which its thread renders next: the returned number of them
    // from the mix, after silence for the rest.
    DWORD DeviceAsked(DWORD frames);
    // Watches, reopens and keeps up; the time (NowNs) by which it wants to run again.
    int64_t Step();

    bool Lost() const;
    // The mix is kept up with real time (the device is quiet, away, or not long back).
    bool KeepingUp() const { return m_bKeepingUp; }

private:
    enum class State { Open, Opening, Closed };

    void Opened(int64_t now);
    // The device is quiet or away: real time from its last request (or from `now`, when it never
    // asked), until it asks again.
    void StartKeepingUp(int64_t now);
    void LoseDevice(int64_t now);
    void SetLost(bool bLost);
    void HoldUntil(int64_t untilNs) { m_holdUntilNs.store(untilNs, std::memory_order_release); }
    int64_t QuietLimitNs() const;

    WatchedDevice& m_device;
    DeviceNotes& m_notes;
    const WatchClock& m_clock;
    const int64_t m_pollNs;
    OutputSource* m_pSource = nullptr;
    RealTimeKeeper m_keeper;
    DWORD m_dwRate = 44100;

    // Written by the device's thread.
    std::atomic<uint64_t> m_requests{0};
    std::atomic<int64_t> m_lastRequestNs{0};
    std::atomic<uint64_t> m_lastRequestFrames{0};
    std::atomic<bool> m_bAway{false};  // lost: the next request brings the device back
    // Holding back a device that runs ahead of real time: until then (0: not at all), the most the
    // mix may be handed is what real time has brought it to from the anchor, plus the margin.
    std::atomic<int64_t> m_holdUntilNs{0};
    std::atomic<int64_t> m_holdAnchorNs{0};
    std::atomic<int64_t> m_holdAnchorFrames{0};
    std::atomic<int64_t> m_holdMarginFrames{0};

    mutable std::mutex m_lostMutex;  // orders the mix's OutputLost and OutputBack
    bool m_bLost = false;

    // The output's thread only.
    State m_state = State::Closed;
    int64_t m_deadlineNs = 0;     // closed: the next attempt; opening: the attempt's limit
    int64_t m_openedNs = 0;       // the device (re)opened
    int64_t m_heldNs = 0;         // the end of the last time the watch itself was held
    uint64_t m_requestsSeen = 0;  // by the last Step
    bool m_bAskedSinceOpen = false;
    bool m_bKeepingUp = false;
    bool m_bAskingSinceAnchor = false;  // the device asked since the keeping up began
    int64_t m_llKeepUpUntilNs = 0;      // INT64_MAX while the device is quiet or away
    int64_t m_lastStepNs = 0;
};

}  // namespace dsound_internal
