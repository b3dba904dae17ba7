// DirectSoundCreate8 and the device object.
#include "platform/dsound/device.h"

#include "platform/dsound/buffer.h"
#include "platform/dsound/dsound_hook.h"

// The test hook (dsound_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<dsound_internal::TestHook*> dsound_internal::g_pTestHook{nullptr};

namespace dsound_internal {

// Shutdown is called explicitly because dropping this reference need not destroy the mixer:
// buffers hold shared pointers to the same one.
Device::~Device() { m_pMixer->Shutdown(); }

HRESULT Device::QueryInterface(REFIID riid, LPVOID* ppvObject) {
    // Asked before the argument checks, here and in the other methods that can be made to fail, so
    // a call with bad arguments is counted too.
    if (HRESULT hr = CheckFault(Op::QueryInterface); FAILED(hr)) return hr;
    if (ppvObject == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound8) {
        *ppvObject = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::AddRef() { return ++m_ulRefs; }

// The count starts at 1 for the creator. The result of the atomic decrement is kept in a local
// because the member is gone after the delete, and only the call that reaches 0 deletes.
ULONG Device::Release() {
    const ULONG left = --m_ulRefs;
    if (left == 0) delete this;
    return left;
}

HRESULT Device::SetCooperativeLevel(HWND, DWORD dwLevel) {
    if (HRESULT hr = CheckFault(Op::SetCooperativeLevel); FAILED(hr)) return hr;
    // The four levels run from 1 to 4 without gaps, so a range test is enough: 0 and 5 are
    // refused.
    if (dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    m_pMixer->SetCooperativeLevel(dwLevel);
    return DS_OK;
}

HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                  LPUNKNOWN pUnkOuter) {
    if (HRESULT hr = CheckFault(Op::CreateSoundBuffer); FAILED(hr)) return hr;
    if (ppDSBuffer == nullptr) return DSERR_INVALIDPARAM;
    *ppDSBuffer = nullptr;
    if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
    if (pcDSBufferDesc == nullptr) return DSERR_INVALIDPARAM;
    const DSBUFFERDESC& desc = *pcDSBufferDesc;
    // With 8-byte pointers the record takes 16 + 8 + 16 = 40 bytes, with 4-byte pointers 16 + 4 +
    // 16 = 36; any other size is refused.
    if (desc.dwSize != sizeof(DSBUFFERDESC) && desc.dwSize != DSBUFFERDESC_SIZE_WIN32)
        return DSERR_INVALIDPARAM;
    if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
        // A second count under a narrower operation, so a test can fail primary buffers alone.
        if (HRESULT hr = CheckFault(Op::CreatePrimaryBuffer); FAILED(hr)) return hr;
        constexpr DWORD ALLOWED_FLAGS = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                        DSBCAPS_LOCSOFTWARE | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS;
        // For example, PRIMARYBUFFER with CTRLFREQUENCY is 0x21; masking out the allowed bits
        // leaves 0x20, so it is refused.
        if ((desc.dwFlags & ~ALLOWED_FLAGS) != 0) return DSERR_INVALIDPARAM;
        if (desc.dwBufferBytes != 0 || desc.lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
        *ppDSBuffer = new PrimaryBuffer(m_pMixer, desc.dwFlags);
        return DS_OK;
    }
    if (HRESULT hr = CheckFault(Op::CreateSecondaryBuffer); FAILED(hr)) return hr;
    return SecondaryBuffer::Create(m_pMixer, desc, ppDSBuffer);
}

HRESULT Device::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER pDSBufferOriginal,
                                     LPDIRECTSOUNDBUFFER* ppDSBufferDuplicate) {
    if (HRESULT hr = CheckFault(Op::DuplicateSoundBuffer); FAILED(hr)) return hr;
    if (ppDSBufferDuplicate == nullptr) return DSERR_INVALIDPARAM;
    *ppDSBufferDuplicate = nullptr;
    if (pDSBufferOriginal == nullptr) return DSERR_INVALIDPARAM;
    auto* original = dynamic_cast<SecondaryBuffer*>(pDSBufferOriginal);
    if (original == nullptr) return DSERR_INVALIDCALL;  // the primary buffer cannot be duplicated
    return original->Duplicate(m_pMixer, ppDSBufferDuplicate);
}

// The pointer is borrowed: it stays valid only while the device or a buffer holds the mixer. A
// null `ds` gives null.
Mixer* MixerOf(IDirectSound8* ds) {
    auto* device = dynamic_cast<Device*>(ds);
    return device == nullptr ? nullptr : device->GetMixer().get();
}

}  // namespace dsound_internal

HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
    using namespace dsound_internal;
    if (HRESULT hr = CheckFault(Op::DirectSoundCreate8); FAILED(hr)) {
        // The null check comes later, so this path needs its own.
        if (ppDS8 != nullptr) *ppDS8 = nullptr;
        return hr;
    }
    if (ppDS8 == nullptr) return DSERR_INVALIDPARAM;
    *ppDS8 = nullptr;
    if (pUnkOuter != nullptr) return DSERR_NOAGGREGATION;
    if (pcGuidDevice != nullptr && !(*pcGuidDevice == GUID_NULL))
        return DSERR_NODRIVER;  // only the default device
    std::unique_ptr<AudioOutput> output;
    // The hook may return null, which falls through to the default output.
    if (TestHook* pHook = CurrentTestHook()) output = pHook->CreateOutput();
    if (!output) output = CreateDefaultOutput();
    auto mixer = std::make_shared<Mixer>(std::move(output));
    // The device is made only once the mixer is open; on failure the caller's pointer stays null
    // and the local reference is dropped.
    if (HRESULT hr = mixer->Open(); FAILED(hr)) return hr;
    *ppDS8 = new Device(std::move(mixer));
    return DS_OK;
}
