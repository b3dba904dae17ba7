// The offline output: holds the format and the source, and leaves the pulling to the test that
// renders.
#include "testing/dsound/output_offline.h"

namespace dsound_internal {

HRESULT OfflineOutput::Open(const SampleFormat& format, OutputSource* source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_format = format;
    m_pSource = source;
    return DS_OK;
}

void OfflineOutput::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pSource = nullptr;
}

bool OfflineOutput::Render(void* dest, DWORD frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pSource == nullptr) return false;
    m_pSource->RenderOutput(dest, frames);
    return true;
}

SampleFormat OfflineOutput::Format() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format;
}

std::unique_ptr<AudioOutput> CreateOfflineOutput() { return std::make_unique<OfflineOutput>(); }

}  // namespace dsound_internal
