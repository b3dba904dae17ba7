// SoundSource: the frame helpers, and the choice between the wave reader and the decoder.
#include "soundlib/sound_source.h"

#include <new>

#include "soundlib/decoder/decoder.h"
#include "soundlib/wave_file_source.h"

// Turns whole-frame requests into the byte-based Read and Seek of a concrete source, and chooses
// that source when a sound is opened. A path is offered to the decoder first and falls back to the
// wave reader, while memory and callbacks go to the decoder alone. Each open function clears the
// caller's pointer before trying anything, so a failed open leaves no stale source behind.
SoundSource::~SoundSource() = default;

HRESULT SoundSource::FindSize() { return S_OK; }

HRESULT SoundSource::ReadFrames(void* pDest, DWORD dwFrames, DWORD* pdwFramesRead) {
    const WAVEFORMATEX* pwfx = GetFormat();
    const DWORD dwBlock = pwfx != nullptr ? pwfx->nBlockAlign : 0;
    if (pdwFramesRead != nullptr) *pdwFramesRead = 0;
    if (dwBlock == 0) return CO_E_NOTINITIALIZED;
    // Widened before multiplying: 0x40000000 frames of 4 bytes would wrap to 0 in 32 bits, but
    // here exceed the DWORD limit and are refused.
    const uint64_t qwBytes = static_cast<uint64_t>(dwFrames) * dwBlock;
    if (qwBytes > 0xFFFFFFFFu) return E_INVALIDARG;
    DWORD dwRead = 0;
    const HRESULT hr = Read(static_cast<BYTE*>(pDest), static_cast<DWORD>(qwBytes), &dwRead);
    // Set even when Read fails, so frames delivered before the failure still count; a partial
    // frame is dropped, 10 bytes at 4 per frame giving 2.
    if (pdwFramesRead != nullptr) *pdwFramesRead = dwRead / dwBlock;
    return hr;
}

HRESULT SoundSource::SeekFrame(uint64_t qwFrame) {
    if (qwFrame == 0) return ResetFile();
    const WAVEFORMATEX* pwfx = GetFormat();
    if (pwfx == nullptr || pwfx->nBlockAlign == 0) return CO_E_NOTINITIALIZED;
    const uint64_t qwByte = qwFrame * pwfx->nBlockAlign;
    // The division catches a product that wrapped in 64 bits, which could otherwise pass the DWORD
    // limit as a small offset.
    if (qwByte / pwfx->nBlockAlign != qwFrame || qwByte > 0xFFFFFFFFu) return E_INVALIDARG;
    return Seek(static_cast<DWORD>(qwByte));
}

HRESULT OpenSoundSource(const char* pszFileName, SoundSource** ppSource) {
    if (ppSource == nullptr) return E_INVALIDARG;
    *ppSource = nullptr;
    if (pszFileName == nullptr) return E_INVALIDARG;

    // The decoder takes only what the reader would not play; it says S_FALSE for the rest, and for
    // a file it cannot read either, so that the reader's reports say what is wrong with it.
    SoundSource* pDecoded = nullptr;
    const HRESULT hrDecoded = decoder::OpenDecodedFile(pszFileName, &pDecoded);
    // Compared with S_OK because S_FALSE also passes SUCCEEDED, yet means the wave reader must
    // take the file.
    if (hrDecoded == S_OK) {
        *ppSource = pDecoded;
        return S_OK;
    }
    if (FAILED(hrDecoded)) return hrDecoded;

    WaveFileSource* pWave = new (std::nothrow) WaveFileSource;
    if (pWave == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = pWave->Open(pszFileName);
    if (FAILED(hr)) {
        delete pWave;
        return hr;
    }
    *ppSource = pWave;
    return S_OK;
}

HRESULT OpenSoundSourceFromMemory(const void* pData, size_t cbData, SoundSource** ppSource) {
    if (ppSource == nullptr) return E_INVALIDARG;
    *ppSource = nullptr;
    if (pData == nullptr || cbData == 0) return E_INVALIDARG;
    return decoder::OpenDecodedMemory(pData, cbData, ppSource);
}

HRESULT OpenSoundSourceFromCallbacks(const SoundFileCallbacks* pCallbacks, SoundSource** ppSource) {
    if (ppSource == nullptr) return E_INVALIDARG;
    *ppSource = nullptr;
    if (pCallbacks == nullptr || !pCallbacks->pfnRead || !pCallbacks->pfnSeek || !pCallbacks->pfnSize)
        return E_INVALIDARG;
    return decoder::OpenDecodedCallbacks(*pCallbacks, ppSource);
}
