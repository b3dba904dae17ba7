// Keeping a mix up with real time: the keeper counts the frames handed to the mix (by the device and
// by itself) and, from an anchor (a moment and the frames the mix was due by then), renders into
// nothing what the mix owes real time, one period at a time and two at most a call, so that a
// stream's notifications come one by one as they would in real time, never merged in a burst.
// CountFrames may come from the device's thread; everything else from the watch's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/dsound/output/audio_output.h"

namespace dsound_internal {

class RealTimeKeeper {
public:
    // The periods the keeper renders in, whatever the device's buffer.
    static constexpr DWORD PERIOD_FRAMES = 1024;

    // The mix and its format, from the next call on.
    void Attach(OutputSource* source, const SampleFormat& format);

    // Counts `frames` handed to the mix; the total so far.
    uint64_t CountFrames(DWORD frames) {
        return m_qwFramesOut.fetch_add(frames, std::memory_order_relaxed) + frames;
    }
    uint64_t FramesOut() const { return m_qwFramesOut.load(std::memory_order_relaxed); }

    // Real time from now on: at `ns` the mix was due `frames`.
    void Anchor(int64_t ns, uint64_t frames) {
        m_anchorNs = ns;
        m_anchorFrames = frames;
    }
    int64_t AnchorNs() const { return m_anchorNs; }
    uint64_t AnchorFrames() const { return m_anchorFrames; }
    // Renders into nothing what the mix owes real time at `nowNs` beyond `slackFrames` (negative:
    // what a device that holds that much more than it plays must have taken).
    void KeepUp(int64_t nowNs, int64_t slackFrames);

    DWORD Rate() const { return m_format.rate; }
    int64_t PeriodNs() const { return 1000000000LL * PERIOD_FRAMES / m_format.rate; }

private:
    OutputSource* m_pSource = nullptr;
    SampleFormat m_format;
    std::atomic<uint64_t> m_qwFramesOut{0};
    int64_t m_anchorNs = 0;
    uint64_t m_anchorFrames = 0;
    std::vector<uint8_t> m_sink;  // a period of the output format, heard by nobody
};

}  // namespace dsound_internal
