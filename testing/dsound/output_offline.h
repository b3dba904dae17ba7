// The offline output: no thread and no device. A test pulls the mix through it
// (dsound_test::Render), as a device's callback would, at the format it was opened with.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/dsound/output/audio_output.h"

namespace dsound_internal {

class OfflineOutput final : public AudioOutput {
public:
    HRESULT Open(const SampleFormat& format, OutputSource* source) override;
    void Close() override;

    // Pulls `frames` frames of the output format from the source into `dest`; false, writing
    // nothing, while the output is closed.
    bool Render(void* dest, DWORD frames);
    // The format of the last Open.
    SampleFormat Format();
    // What QueuedFrames answers (0 unless a test says otherwise): as if that much of the mix were
    // queued ahead of the speakers.
    void SetQueuedFrames(DWORD frames) { m_dwQueuedFrames.store(frames); }
    DWORD QueuedFrames() const override { return m_dwQueuedFrames.load(); }

private:
    std::mutex m_mutex;  // held through a render: once Close returns, no pull reaches the source
    SampleFormat m_format;
    OutputSource* m_pSource = nullptr;
    std::atomic<DWORD> m_dwQueuedFrames{0};
};

std::unique_ptr<AudioOutput> CreateOfflineOutput();

}  // namespace dsound_internal
