// What an output does while its device is away: it tells the mix (and reports it once), and
// keeps the mix up with real time from the device's last callback, through the outage and for a
// while after the device is back. Time nobody rendered (before the loss was seen, during a retry,
// while a device that is back does not yet ask for sound) is rendered into nothing, one period at
// a time and two at most a call, so that a stream's notifications come one by one as they would in
// real time. Every call but CountDeviceFrames comes from the thread that owns the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/dsound/output/audio_output.h"

namespace dsound {

class RealTimeKeeper {
public:
    // The periods the keeper renders in, whatever the device's buffer.
    static constexpr DWORD kPeriodFrames = 1024;
    // After the device is back, how long the mix is still kept up with real time. A device that comes
    // back to an idle server may ask for nothing at first (a null sink renders in blocks of up to 2 s).
    static constexpr auto kKeepUpAfterBack = std::chrono::seconds(5);
    // After the device is back, how far it may lag real time before the mix is moved on without it:
    // a callback's usual jitter, in periods of the device's buffer or the keeper's, the longer.
    static constexpr int64_t kSlackPeriods = 2;

    // The mix and its format, from the next call on.
    void Attach(OutputSource* source, const SampleFormat& format) {
        m_pSource = source;
        m_format = format;
    }

    // The device took `frames` frames of the mix (its callback, on any thread).
    void CountDeviceFrames(DWORD frames) {
        const uint64_t out = m_framesOut.fetch_add(frames) + frames;
        m_lastCallbackFrames.store(out);
        m_lastCallbackNs.store(NowNs());
    }

    bool Lost() const { return m_bLost; }
    // Says once that the device went away and tells the mix. `bFromLastCallback`: real time is
    // counted from the device's last callback, the last moment it kept pace (a device that went
    // away); otherwise from now (a device that stopped asking for sound for long: the whole process
    // may have been stopped, and then the mix resumes where it stood, as it would with the device).
    // `dwUnheardFrames`: of the frames the device had taken by its last callback, those it had not
    // yet played (a device that holds several requests); real time counts from those heard.
    void TellLost(bool bFromLastCallback, DWORD dwUnheardFrames = 0);
    // Says once that the device is back and tells the mix; the mix is kept up for kKeepUpAfterBack.
    void TellBack();

    bool KeepingUp() const { return NowNs() < m_keepUpUntilNs; }
    // While keeping up: renders into nothing what the mix owes real time beyond `slackFrames`
    // (negative: what a device that holds that much more than it plays must have taken).
    void KeepUp(int64_t slackFrames);

    int64_t PeriodNs() const { return 1000000000LL * kPeriodFrames / m_format.rate; }
    static int64_t NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    OutputSource* m_pSource = nullptr;
    SampleFormat m_format;
    // Frames handed to the mix so far (by the device and by the keeper), and at the device's last
    // callback, with its time.
    std::atomic<uint64_t> m_framesOut{0};
    std::atomic<uint64_t> m_lastCallbackFrames{0};
    std::atomic<int64_t> m_lastCallbackNs{0};
    // Keeping up with real time: from this moment and count of frames, until m_keepUpUntilNs.
    int64_t m_keepUpFromNs = 0;
    uint64_t m_keepUpFromFrames = 0;
    int64_t m_keepUpUntilNs = 0;
    std::vector<uint8_t> m_sink;
    bool m_bLost = false;  // the mix was told the device is gone
};

}  // namespace dsound
