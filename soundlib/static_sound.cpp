// StaticSound: loading, the voice pool, playback, fades and per-voice control.
#include "soundlib/static_sound.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/debug/debug_report.h"
#include "platform/kernel/kernel.h"
#include "soundlib/sound_origin.h"
#include "soundlib/sound_path.h"

namespace {

// The texts print the code with %x: it goes as the unsigned int that takes (HRESULT is a long on Windows).
HRESULT ReportError(const char* text, HRESULT hr) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text, static_cast<unsigned int>(hr)) == 1) CrtDbgBreak();
    return hr;
}

const DWORD STATIC_FREQUENCY_UNCHANGED = 0xFFFFFFFF;
const DWORD STATIC_BUFFER_FLAGS =
    DSBCAPS_LOCDEFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;

// Truncates toward zero into a LONG. Values beyond the LONG range saturate and NaN becomes lIfNaN, so
// no volume, however absurd the inputs, reaches an undefined conversion.
LONG TruncateToLong(double dValue, LONG lIfNaN) {
    if (std::isnan(dValue)) return lIfNaN;
    if (dValue <= static_cast<double>(std::numeric_limits<LONG>::min()))
        return std::numeric_limits<LONG>::min();
    if (dValue >= static_cast<double>(std::numeric_limits<LONG>::max()))
        return std::numeric_limits<LONG>::max();
    return static_cast<LONG>(dValue);
}

// The ramp's volume after fElapsed of fLength frames: each product rounded to float, the rest in double.
LONG RampVolume(LONG lStart, LONG lTarget, float fElapsed, float fLength) {
    float fTargetTerm = static_cast<float>(lTarget) * fElapsed;
    float fStartTerm = static_cast<float>(lStart) * (fLength - fElapsed);
    double dVolume = (static_cast<double>(fTargetTerm) + static_cast<double>(fStartTerm)) / fLength;
    return TruncateToLong(dVolume, lTarget);
}

// The stop fade's volume: a straight line from lVolume toward the floor, the step truncated before
// it is added.
LONG StopFadeVolume(LONG lVolume, float fElapsed, float fRate) {
    float fStep =
        static_cast<float>(STATIC_STOP_FADE_FLOOR - static_cast<int64_t>(lVolume)) * fElapsed * fRate;
    double dVolume = static_cast<double>(lVolume) + std::trunc(static_cast<double>(fStep));
    return TruncateToLong(dVolume, STATIC_STOP_FADE_FLOOR);
}

}  // namespace

StaticSound::StaticSound(SoundDevice* pDevice, const char* pszFileName, DWORD dwVoices)
    : SoundObject(),
      m_pDevice(pDevice),
      m_pPlayList(&m_PlayHead),
      m_pFreeList(&m_FreeHead),
      m_PlayHead{&m_PlayHead, &m_PlayHead},
      m_FreeHead{&m_FreeHead, &m_FreeHead},
      m_dwVoices(0),
      m_dwBufferSize(0),
      m_pWaveReader(nullptr),
      m_pszFilePath(nullptr),
      m_pVoices(nullptr),
      m_dwFlags(0),
      m_fStopFadeLength(0.0f),
      m_fStopFadeRate(0.0f),
      m_pfnEndCallback(nullptr),
      m_pEndContext(nullptr),
      m_pSource(nullptr),
      m_pFileData(nullptr),
      m_cbFileData(0),
      m_fileCallbacks{} {
    const char* pszBase = pDevice != nullptr ? pDevice->GetBaseDirectory() : "";
    if (pszBase == nullptr) pszBase = "";
    if (pszFileName == nullptr) pszFileName = "";
    // "base\\name", or an absolute name as it is.
    m_pszFilePath = new (std::nothrow) char[sound_path::PathBytes(pszBase, pszFileName)];
    if (m_pszFilePath != nullptr) sound_path::WritePath(m_pszFilePath, pszBase, pszFileName);

    // A pool of no voices is refused here (Load then answers E_INVALIDARG); a pool that cannot be
    // allocated leaves no path either (Load answers E_OUTOFMEMORY).
    if (dwVoices > 0 && m_pszFilePath != nullptr) {
        m_pVoices = new (std::nothrow) Voice[dwVoices]();
        if (m_pVoices == nullptr) {
            delete[] m_pszFilePath;
            m_pszFilePath = nullptr;
        } else {
            m_dwVoices = dwVoices;
        }
    }
    for (DWORD i = 0; i < m_dwVoices; ++i) {
        Voice* pVoice = &m_pVoices[i];
        pVoice->pDSBuffer = nullptr;
        pVoice->dwFrequency = STATIC_FREQUENCY_UNCHANGED;
        pVoice->dwIndex = i;
        pVoice->dwState = VOICE_IDLE;
        pVoice->bHalted = FALSE;
        LinkFront(m_pFreeList, pVoice);
    }

    m_dwFlags = 0;
    SetStopFade(STATIC_DEFAULT_STOP_FADE);
    if (m_pDevice != nullptr) m_pDevice->AddObject(this);
}

StaticSound::StaticSound(SoundDevice* pDevice, const void* pData, size_t cbData, DWORD dwVoices)
    : StaticSound(pDevice, "", dwVoices) {
    m_pFileData = pData;
    m_cbFileData = cbData;
}

StaticSound::StaticSound(SoundDevice* pDevice, const SoundFileCallbacks& callbacks, DWORD dwVoices)
    : StaticSound(pDevice, "", dwVoices) {
    m_fileCallbacks = callbacks;
}

StaticSound::~StaticSound() {
    ReleaseBuffers();
    delete[] m_pVoices;
    m_pVoices = nullptr;
    m_dwVoices = 0;
    delete m_pSource;
    m_pSource = nullptr;
    m_pWaveReader = nullptr;
    delete[] m_pszFilePath;
    m_pszFilePath = nullptr;
    if (m_pDevice != nullptr) m_pDevice->RemoveObject(this);
}

// ---- loading ----

HRESULT StaticSound::Load() {
    if (m_pszFilePath == nullptr) return E_OUTOFMEMORY;
    if (m_dwVoices == 0) return E_INVALIDARG;

    ReleaseBuffers();
    delete m_pSource;
    m_pSource = nullptr;
    m_pWaveReader = nullptr;

    SoundSource* pSource = nullptr;
    HRESULT hr = OpenSoundOrigin(m_pszFilePath, m_pFileData, m_cbFileData, m_fileCallbacks, &pSource);
    if (hr == E_OUTOFMEMORY) {
        FreeVoicesWithoutBuffer();
        return E_OUTOFMEMORY;
    }

    IDirectSound8* pDS = nullptr;
    if (FAILED(hr)) {
        ReportError("Open", hr);
    } else {
        // A decoded file whose length is only bounded is decoded once to learn it: the buffer is
        // the size of what the file holds.
        if (!pSource->IsSizeExact()) pSource->FindSize();
        DSBUFFERDESC dsbd;
        memset(&dsbd, 0, sizeof(dsbd));
        dsbd.dwSize = sizeof(DSBUFFERDESC);
        dsbd.dwFlags = STATIC_BUFFER_FLAGS;
        dsbd.dwBufferBytes = pSource->GetSize();
        dsbd.dwReserved = 0;
        // DirectSound declares the format non-const; it only reads it.
        dsbd.lpwfxFormat = const_cast<WAVEFORMATEX*>(pSource->GetFormat());
        dsbd.guid3DAlgorithm = GUID_NULL;

        pDS = m_pDevice != nullptr ? m_pDevice->AcquireDirectSound() : nullptr;
        IDirectSoundBuffer* apDSBuffer = nullptr;
        if (pDS == nullptr) {
            hr = CO_E_NOTINITIALIZED;
        } else {
            hr = pDS->CreateSoundBuffer(&dsbd, &apDSBuffer, nullptr);
        }
        if (SUCCEEDED(hr)) {
            m_pVoices[0].pDSBuffer = apDSBuffer;
            for (DWORD i = 1; i < m_dwVoices; ++i) {
                IDirectSoundBuffer* pDuplicate = nullptr;
                hr = pDS->DuplicateSoundBuffer(apDSBuffer, &pDuplicate);
                if (FAILED(hr)) {
                    ReportError("DuplicateSoundBuffer", hr);
                    break;
                }
                m_pVoices[i].pDSBuffer = pDuplicate;
            }
        }
        if (SUCCEEDED(hr)) {
            pDS->Release();
            m_dwBufferSize = dsbd.dwBufferBytes;
            m_pSource = pSource;
            m_pWaveReader = pSource->GetWaveReader();
            FillBufferWithSound(apDSBuffer);  // reports its own failures
            return S_OK;
        }
    }

    if (pDS != nullptr) pDS->Release();
    delete pSource;
    FreeVoicesWithoutBuffer();
    return hr;
}

// A failed load can leave voices of the play list without a buffer; they go back to the free list,
// so nothing ever calls a missing buffer.
void StaticSound::FreeVoicesWithoutBuffer() {
    VoiceLink* pLink = m_pPlayList->pPrev;
    while (pLink != m_pPlayList) {
        VoiceLink* pFrontSide = pLink->pPrev;
        Voice* pVoice = AsVoice(pLink);
        if (pVoice->pDSBuffer == nullptr) {
            UnlinkVoice(pVoice);
            LinkFront(m_pFreeList, pVoice);
        }
        pLink = pFrontSide;
    }
}

HRESULT StaticSound::FillBufferWithSound(IDirectSoundBuffer* pDSB) {
    if (pDSB == nullptr) return CO_E_NOTINITIALIZED;
    // Without a source (a load that failed after creating buffers) there is nothing to fill from.
    if (m_pSource == nullptr) return CO_E_NOTINITIALIZED;

    HRESULT hr = RestoreBuffer(pDSB, nullptr);
    if (FAILED(hr)) return ReportError("RestoreBuffer", hr);

    void* pDSLockedBuffer = nullptr;
    DWORD dwDSLockedBufferSize = 0;
    hr = pDSB->Lock(0, m_dwBufferSize, &pDSLockedBuffer, &dwDSLockedBufferSize, nullptr, nullptr, 0);
    if (FAILED(hr)) return ReportError("Lock", hr);
    if (pDSLockedBuffer == nullptr) dwDSLockedBufferSize = 0;
    BYTE* pbLocked = static_cast<BYTE*>(pDSLockedBuffer);

    // The rewind's result is not examined: a failed one leaves the reader where it stood, so the read
    // gives the data from there (all of it at Load, where Open left the reader at the first data byte;
    // nothing when an earlier fill has read to the end, and the buffer becomes silence).
    m_pSource->ResetFile();
    DWORD dwWavDataRead = 0;
    hr = m_pSource->Read(pbLocked, dwDSLockedBufferSize, &dwWavDataRead);
    if (FAILED(hr)) {
        pDSB->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, nullptr, 0);
        return ReportError("Read", hr);
    }

    if (dwWavDataRead < dwDSLockedBufferSize) {
        const WAVEFORMATEX* pFormat = m_pSource->GetFormat();
        int nSilence = (pFormat != nullptr && pFormat->wBitsPerSample == 8) ? 0x80 : 0;
        memset(pbLocked + dwWavDataRead, nSilence, dwDSLockedBufferSize - dwWavDataRead);
    }

    pDSB->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, nullptr, 0);
    return S_OK;
}

HRESULT StaticSound::RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored) {
    if (pDSB == nullptr) return CO_E_NOTINITIALIZED;
    if (pbWasRestored != nullptr) *pbWasRestored = FALSE;

    DWORD dwStatus = 0;
    HRESULT hr = pDSB->GetStatus(&dwStatus);
    if (FAILED(hr)) return ReportError("GetStatus", hr);
    if ((dwStatus & DSBSTATUS_BUFFERLOST) == 0) return S_FALSE;

    // The device may take a while to come back; a key press must not freeze the program, so give up
    // after about half a second and let the caller report it.
    hr = pDSB->Restore();
    for (int nWaits = 0; hr == DSERR_BUFFERLOST && nWaits < STATIC_RESTORE_MAX_WAITS; ++nWaits) {
        Sleep(STATIC_RESTORE_WAIT_MS);
        hr = pDSB->Restore();
    }
    if (hr == DSERR_BUFFERLOST) return DSERR_BUFFERLOST;

    if (pbWasRestored != nullptr) *pbWasRestored = TRUE;
    return S_OK;
}

// Called from outside, it must not leave voices in use without a buffer: those go back to the free
// list. Load and the destructor release through ReleaseBuffers, which leaves the lists alone.
void StaticSound::ReleaseVoiceBuffers() {
    ReleaseBuffers();
    FreeVoicesWithoutBuffer();
}

void StaticSound::ReleaseBuffers() {
    for (DWORD i = 0; i < m_dwVoices; ++i) {
        if (m_pVoices[i].pDSBuffer != nullptr) {
            m_pVoices[i].pDSBuffer->Release();
            m_pVoices[i].pDSBuffer = nullptr;
        }
        m_pVoices[i].bHalted = TRUE;  // a voice still in use has not ended by itself
    }
}

void StaticSound::SetStopFade(float fFrames) {
    m_fStopFadeLength = fFrames;
    // A length of 0 gives an infinite rate, which Stop never uses (it halts at once).
    m_fStopFadeRate =
        fFrames == 0.0f ? std::copysign(std::numeric_limits<float>::infinity(), fFrames) : 1.0f / fFrames;
}

void StaticSound::SetOverlap(DWORD bOverlap) { m_dwFlags = (m_dwFlags & ~STATIC_FLAG_OVERLAP) | bOverlap; }

// ---- the voice lists ----

void StaticSound::LinkFront(VoiceLink* pHead, Voice* pVoice) {
    pVoice->pNext = pHead->pNext;
    pVoice->pPrev = pHead;
    pHead->pNext->pPrev = pVoice;
    pHead->pNext = pVoice;
}

void StaticSound::UnlinkVoice(Voice* pVoice) {
    pVoice->dwState = VOICE_IDLE;
    pVoice->pPrev->pNext = pVoice->pNext;
    pVoice->pNext->pPrev = pVoice->pPrev;
}

Voice* StaticSound::AcquireVoice() {
    if (m_pFreeList->pPrev != m_pFreeList) {
        Voice* pVoice = AsVoice(m_pFreeList->pPrev);
        if (pVoice->pDSBuffer == nullptr) return nullptr;  // nothing loaded
        DWORD dwStatus = 0;
        if (SUCCEEDED(pVoice->pDSBuffer->GetStatus(&dwStatus)) && (dwStatus & DSBSTATUS_PLAYING) != 0) {
            if (FAILED(pVoice->pDSBuffer->Stop())) return nullptr;
            pVoice->pDSBuffer->SetCurrentPosition(0);
        }
        UnlinkVoice(pVoice);
        return pVoice;
    }

    // Every voice is in use: steal the one started longest ago. A voice whose buffer will not stop
    // is not taken: it stays in use, where Stop and IsPlaying reach it, and Play fails.
    if (m_pPlayList->pPrev == m_pPlayList) return nullptr;
    Voice* pVoice = AsVoice(m_pPlayList->pPrev);
    if (FAILED(pVoice->pDSBuffer->Stop())) return nullptr;
    pVoice->pDSBuffer->SetCurrentPosition(0);
    UnlinkVoice(pVoice);
    return pVoice;
}

// ---- playback ----

HRESULT StaticSound::Play(DWORD dwPriority, DWORD dwFlags, LONG lVolume, DWORD dwFrequency, LONG lPan,
                          DWORD dwReserved) {
    (void)dwReserved;
    return PlayAt(0, dwPriority, dwFlags, lVolume, dwFrequency, lPan);
}

HRESULT StaticSound::PlayFrom(DWORD dwFrame, DWORD dwFlags, LONG lVolume, DWORD dwFrequency, LONG lPan) {
    if (m_pSource == nullptr || m_pSource->GetFormat() == nullptr) return E_FAIL;
    const uint64_t qwByte = static_cast<uint64_t>(dwFrame) * m_pSource->GetFormat()->nBlockAlign;
    if (qwByte >= m_dwBufferSize) return E_INVALIDARG;
    return PlayAt(static_cast<DWORD>(qwByte), 0, dwFlags, lVolume, dwFrequency, lPan);
}

void StaticSound::SetEndCallback(SoundEndCallback pfnCallback, void* pContext) {
    m_pfnEndCallback = pfnCallback;
    m_pEndContext = pContext;
}

HRESULT StaticSound::PlayAt(DWORD dwStartByte, DWORD dwPriority, DWORD dwFlags, LONG lVolume,
                            DWORD dwFrequency, LONG lPan) {
    if ((m_dwFlags & STATIC_FLAG_OVERLAP) == 0) Stop();

    Voice* pVoice = AcquireVoice();
    if (pVoice == nullptr) return E_FAIL;

    BOOL bRestored = FALSE;
    HRESULT hr = RestoreBuffer(pVoice->pDSBuffer, &bRestored);
    if (FAILED(hr)) {
        ReportError("RestoreBuffer", hr);
    } else if (bRestored && FAILED(hr = FillBufferWithSound(pVoice->pDSBuffer))) {
        ReportError("FillBufferWithSound", hr);
    } else {
        IDirectSoundBuffer* pDSB = pVoice->pDSBuffer;
        pDSB->SetVolume(lVolume);
        if (dwFrequency != STATIC_FREQUENCY_UNCHANGED) pDSB->SetFrequency(dwFrequency);
        pDSB->SetPan(lPan);
        // AcquireVoice left the buffer at its start.
        if (dwStartByte != 0) pDSB->SetCurrentPosition(dwStartByte);
        hr = pDSB->Play(0, dwPriority, dwFlags);
        if (SUCCEEDED(hr)) {
            pVoice->dwFrequency = dwFrequency;
            pVoice->lPan = lPan;
            pVoice->lVolume = lVolume;
            pVoice->dwState = VOICE_PLAYING;
            pVoice->fFadeElapsed = 0.0f;
            pVoice->fRampElapsed = 0.0f;
            pVoice->fRampLength = 0.0f;
            pVoice->lRampStartVolume = lVolume;
            pVoice->lRampTargetVolume = lVolume;
            pVoice->bHalted = FALSE;
            LinkFront(m_pPlayList, pVoice);
            return S_OK;
        }
    }

    LinkFront(m_pFreeList, pVoice);  // its state is VOICE_IDLE since AcquireVoice
    return hr;
}

void StaticSound::Update(float fFrames) {
    // Back to front; the front-side neighbour is taken first because the voice may move.
    VoiceLink* pLink = m_pPlayList->pPrev;
    DWORD dwEnded = 0;
    while (pLink != m_pPlayList) {
        VoiceLink* pFrontSide = pLink->pPrev;
        if (UpdateVoice(AsVoice(pLink), fFrames)) ++dwEnded;
        pLink = pFrontSide;
    }
    // After the walk: the callback may play or stop this sound, which moves voices between the lists.
    // The callback may also change itself: it is read again for each end.
    for (; dwEnded > 0 && m_pfnEndCallback != nullptr; --dwEnded) m_pfnEndCallback(this, m_pEndContext);
}

bool StaticSound::UpdateVoice(Voice* pVoice, float fFrames) {
    IDirectSoundBuffer* pDSB = pVoice->pDSBuffer;
    DWORD dwStatus = 0;
    if (FAILED(pDSB->GetStatus(&dwStatus))) return false;  // try again next pass

    if (pVoice->fRampLength != 0.0f) {
        pVoice->fRampElapsed += fFrames;
        if (pVoice->fRampElapsed < pVoice->fRampLength) {
            pVoice->lVolume = RampVolume(pVoice->lRampStartVolume, pVoice->lRampTargetVolume,
                                         pVoice->fRampElapsed, pVoice->fRampLength);
        } else {
            pVoice->lVolume = pVoice->lRampTargetVolume;
            pVoice->fRampLength = 0.0f;
            pVoice->fRampElapsed = 0.0f;
        }
        if (pVoice->dwState == VOICE_PLAYING) pDSB->SetVolume(pVoice->lVolume);
    }

    if (pVoice->dwState == VOICE_STOPPING) {
        pVoice->fFadeElapsed += fFrames;
        if (pVoice->fFadeElapsed < m_fStopFadeLength) {
            pDSB->SetVolume(StopFadeVolume(pVoice->lVolume, pVoice->fFadeElapsed, m_fStopFadeRate));
        } else if (SUCCEEDED(pDSB->Stop())) {
            pDSB->SetCurrentPosition(0);
            pVoice->dwState = VOICE_IDLE;
        }
        // A buffer that would not stop keeps its voice in use, still stopping, and is stopped again
        // at the next pass: a voice in the free list never plays, and Stop and IsPlaying still
        // reach it.
    }

    if ((dwStatus & DSBSTATUS_PLAYING) == 0 || pVoice->dwState == VOICE_IDLE) {
        // A voice that was playing, found not playing, unless Stop halted it, reached the sound's end.
        const bool bEnded =
            (dwStatus & DSBSTATUS_PLAYING) == 0 && pVoice->dwState == VOICE_PLAYING && !pVoice->bHalted;
        UnlinkVoice(pVoice);
        LinkFront(m_pFreeList, pVoice);
        return bEnded;
    }
    return false;
}

HRESULT StaticSound::Stop() {
    HRESULT hr = S_OK;
    for (VoiceLink* pLink = m_pPlayList->pPrev; pLink != m_pPlayList; pLink = pLink->pPrev) {
        Voice* pVoice = AsVoice(pLink);
        if (m_fStopFadeLength == 0.0f) {
            pVoice->bHalted = TRUE;
            hr |= pVoice->pDSBuffer->Stop();
        } else if (pVoice->dwState == VOICE_PLAYING) {
            pVoice->dwState = VOICE_STOPPING;
        }
    }
    return hr;
}

HRESULT StaticSound::Rewind() {
    HRESULT hr = S_OK;
    for (VoiceLink* pLink = m_pPlayList->pPrev; pLink != m_pPlayList; pLink = pLink->pPrev) {
        hr |= AsVoice(pLink)->pDSBuffer->SetCurrentPosition(0);
    }
    return hr;
}

BOOL StaticSound::IsPlaying() {
    for (VoiceLink* pLink = m_pPlayList->pPrev; pLink != m_pPlayList; pLink = pLink->pPrev) {
        DWORD dwStatus = 0;
        if (SUCCEEDED(AsVoice(pLink)->pDSBuffer->GetStatus(&dwStatus)) &&
            (dwStatus & DSBSTATUS_PLAYING) != 0) {
            return 1;
        }
    }
    return 0;
}

// ---- per-voice control: an index in range addresses that voice, any other index every voice ----

HRESULT StaticSound::SetVolume(int nIndex, LONG lVolume, float fRampFrames) {
    auto apply = [&](Voice* pVoice) {
        if (pVoice->dwState == VOICE_IDLE) {
            pVoice->lVolume = lVolume;
            return E_FAIL;
        }
        if (fRampFrames == 0.0f) {
            // A running ramp goes on from its own start and target at the next Update.
            pVoice->lVolume = lVolume;
            pVoice->pDSBuffer->SetVolume(lVolume);
        } else {
            pVoice->fRampLength = fRampFrames;
            pVoice->fRampElapsed = 0.0f;
            pVoice->lRampStartVolume = pVoice->lVolume;
            pVoice->lRampTargetVolume = lVolume;
        }
        return S_OK;
    };
    if (IsVoiceIndex(nIndex)) return apply(&m_pVoices[nIndex]);
    for (DWORD i = 0; i < m_dwVoices; ++i) apply(&m_pVoices[i]);
    return S_OK;
}

HRESULT StaticSound::SetFrequency(int nIndex, DWORD dwFrequency) {
    auto apply = [&](Voice* pVoice) {
        pVoice->dwFrequency = dwFrequency;
        if (pVoice->dwState == VOICE_IDLE) return E_FAIL;
        pVoice->pDSBuffer->SetFrequency(dwFrequency);
        return S_OK;
    };
    if (IsVoiceIndex(nIndex)) return apply(&m_pVoices[nIndex]);
    for (DWORD i = 0; i < m_dwVoices; ++i) apply(&m_pVoices[i]);
    return S_OK;
}

HRESULT StaticSound::SetPan(int nIndex, LONG lPan) {
    auto apply = [&](Voice* pVoice) {
        pVoice->lPan = lPan;
        if (pVoice->dwState == VOICE_IDLE) return E_FAIL;
        pVoice->pDSBuffer->SetPan(lPan);
        return S_OK;
    };
    if (IsVoiceIndex(nIndex)) return apply(&m_pVoices[nIndex]);
    for (DWORD i = 0; i < m_dwVoices; ++i) apply(&m_pVoices[i]);
    return S_OK;
}

HRESULT StaticSound::GetVolume(int nIndex, LONG* plVolume) {
    if (plVolume == nullptr) return E_INVALIDARG;
    if (!IsVoiceIndex(nIndex) || m_pVoices[nIndex].dwState == VOICE_IDLE) return E_FAIL;
    *plVolume = m_pVoices[nIndex].lVolume;
    return S_OK;
}

HRESULT StaticSound::GetFrequency(int nIndex, DWORD* pdwFrequency) {
    if (pdwFrequency == nullptr) return E_INVALIDARG;
    if (!IsVoiceIndex(nIndex) || m_pVoices[nIndex].dwState == VOICE_IDLE) return E_FAIL;
    *pdwFrequency = m_pVoices[nIndex].dwFrequency;
    return S_OK;
}

HRESULT StaticSound::GetPan(int nIndex, LONG* plPan) {
    if (plPan == nullptr) return E_INVALIDARG;
    if (!IsVoiceIndex(nIndex) || m_pVoices[nIndex].dwState == VOICE_IDLE) return E_FAIL;
    *plPan = m_pVoices[nIndex].lPan;
    return S_OK;
}
