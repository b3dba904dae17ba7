// Keeping a mix up with real time while its device is away (real_time_keeper.h).
#include "platform/dsound/output/real_time_keeper.h"

#include <algorithm>

#include "platform/dsound/output/device_report.h"

namespace dsound {

void RealTimeKeeper::TellLost(bool bFromLastCallback, DWORD dwUnheardFrames) {
    if (m_bLost) return;
    ReportDeviceLost();
    m_bLost = true;
    m_pSource->OutputLost();
    const int64_t at = bFromLastCallback ? m_lastCallbackNs.load() : 0;
    m_keepUpFromNs = at != 0 ? at : NowNs();
    const uint64_t taken = m_lastCallbackFrames.load();
    m_keepUpFromFrames = at != 0 ? taken - std::min<uint64_t>(taken, dwUnheardFrames) : m_framesOut.load();
    m_keepUpUntilNs = INT64_MAX;
}

void RealTimeKeeper::TellBack() {
    if (!m_bLost) return;
    ReportDeviceBack();
    m_bLost = false;
    m_pSource->OutputBack();
    m_keepUpUntilNs = NowNs() + std::chrono::nanoseconds(kKeepUpAfterBack).count();
}

void RealTimeKeeper::KeepUp(int64_t slackFrames) {
    const int64_t now = NowNs();
    if (now >= m_keepUpUntilNs) return;
    const int64_t due =
        m_keepUpFromFrames + (now - m_keepUpFromNs) * static_cast<int64_t>(m_format.rate) / 1000000000LL;
    const int64_t owed = due - static_cast<int64_t>(m_framesOut.load()) - slackFrames;
    const int chunks = owed > static_cast<int64_t>(kPeriodFrames) ? 2 : (owed > 0 ? 1 : 0);
    m_sink.resize(static_cast<size_t>(kPeriodFrames) * m_format.blockAlign);
    for (int i = 0; i < chunks; ++i) {
        m_framesOut.fetch_add(kPeriodFrames);
        m_pSource->RenderOutput(m_sink.data(), kPeriodFrames);
    }
}

}  // namespace dsound
