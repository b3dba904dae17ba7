// The output a device gets: PulseAudio's own when its server answers (PipeWire's PulseAudio server
// too), for its short latency without gaps; else SDL2's, which also reaches ALSA and SDL's other
// drivers. SDL_AUDIODRIVER naming a driver other than SDL's PulseAudio one picks SDL's output.
#include <cstdlib>
#include <cstring>

#include "platform/dsound/output/audio_output.h"

namespace dsound_internal {

namespace {

bool PulseWanted() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver == nullptr || *driver == '\0' || std::strncmp(driver, "pulse", 5) == 0;
}

class DefaultOutput final : public AudioOutput {
public:
    // The output is chosen before it opens: once open, its thread asks DeviceFrames.
    HRESULT Open(const SampleFormat& format, OutputSource* source) override {
        if (!m_pChosen && PulseWanted()) {
            m_pChosen = CreatePulseOutput();
            if (SUCCEEDED(m_pChosen->Open(format, source))) return DS_OK;
            m_pChosen.reset();  // it failed before it started anything
        }
        if (!m_pChosen) m_pChosen = CreateSdlOutput();
        return m_pChosen->Open(format, source);
    }
    void Close() override {
        if (m_pChosen) m_pChosen->Close();
    }
    void Shutdown() override {
        if (m_pChosen) m_pChosen->Shutdown();
    }
    DWORD DeviceFrames() const override { return m_pChosen ? m_pChosen->DeviceFrames() : 0; }

private:
    std::unique_ptr<AudioOutput> m_pChosen;  // from the first Open on
};

}  // namespace

std::unique_ptr<AudioOutput> CreateDefaultOutput() { return std::make_unique<DefaultOutput>(); }

}  // namespace dsound_internal
