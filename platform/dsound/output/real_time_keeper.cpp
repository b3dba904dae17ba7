// Keeping a mix up with real time (real_time_keeper.h).
#include "platform/dsound/output/real_time_keeper.h"

#include <algorithm>

namespace dsound {

void RealTimeKeeper::Attach(OutputSource* source, const SampleFormat& format) {
    m_pSource = source;
    m_format = format;
    m_sink.resize(static_cast<size_t>(kPeriodFrames) * format.blockAlign);
}

void RealTimeKeeper::KeepUp(int64_t nowNs, int64_t slackFrames) {
    const int64_t due = static_cast<int64_t>(m_anchorFrames) +
                        (nowNs - m_anchorNs) * static_cast<int64_t>(m_format.rate) / 1000000000LL;
    int64_t owed =
        std::min<int64_t>(due - static_cast<int64_t>(FramesOut()) - slackFrames, 2 * kPeriodFrames);
    while (owed > 0) {
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(owed, kPeriodFrames));
        CountFrames(n);
        m_pSource->RenderOutput(m_sink.data(), n);
        owed -= n;
    }
}

}  // namespace dsound
