// Keeping a mix up with real time (real_time_keeper.h).
#include "platform/dsound/output/real_time_keeper.h"

namespace dsound_internal {

void RealTimeKeeper::Attach(OutputSource* source, const SampleFormat& format) {
    m_pSource = source;
    m_format = format;
    m_sink.resize(static_cast<size_t>(PERIOD_FRAMES) * format.blockAlign);
}

void RealTimeKeeper::KeepUp(int64_t nowNs, int64_t slackFrames) {
    const int64_t due = static_cast<int64_t>(m_anchorFrames) +
                        (nowNs - m_anchorNs) * static_cast<int64_t>(m_format.rate) / 1000000000LL;
    // Whole periods: what a device that is back has queued is not known to the frame, and a mix a
    // little ahead is heard on time where one a little behind would stay behind after each outage.
    const int64_t owed = due - static_cast<int64_t>(FramesOut()) - slackFrames;
    const int periods = owed > static_cast<int64_t>(PERIOD_FRAMES) ? 2 : (owed > 0 ? 1 : 0);
    for (int i = 0; i < periods; ++i) {
        CountFrames(PERIOD_FRAMES);
        m_pSource->RenderOutput(m_sink.data(), PERIOD_FRAMES);
    }
}

}  // namespace dsound_internal
