// The IDirectSound8 object of the software DirectSound: creates buffers and owns the mixer with
// its output. Buffers keep the mixer alive, so they stay safe to call after the device is released.
#pragma once

#include <atomic>
#include <memory>

#include "platform/dsound/dsound.h"
#include "platform/dsound/mixer/mixer.h"

namespace dsound_internal {

class Device final : public IDirectSound8 {
public:
    explicit Device(std::shared_ptr<Mixer> mixer) : m_pMixer(std::move(mixer)) {}

    const std::shared_ptr<Mixer>& GetMixer() const { return m_pMixer; }

    HRESULT QueryInterface(REFIID riid, LPVOID* ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                              LPUNKNOWN pUnkOuter) override;
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER pDSBufferOriginal,
                                 LPDIRECTSOUNDBUFFER* ppDSBufferDuplicate) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override;

private:
    ~Device();

    std::atomic<ULONG> m_ulRefs{1};
    std::shared_ptr<Mixer> m_pMixer;
};

// The mixer behind a device made by DirectSoundCreate8 (null for anything else).
Mixer* MixerOf(IDirectSound8* ds);

}  // namespace dsound_internal
