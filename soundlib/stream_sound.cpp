// StreamSound: the ring buffer, its refill worker and the playback state machine.
#include "soundlib/stream_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/debug/debug_report.h"
#include "platform/dsound/output_latency.h"
#include "soundlib/sound_origin.h"
#include "soundlib/sound_path.h"
#include "soundlib/wave_reader.h"

namespace {

// A lost buffer is retried this many times, 10 ms apart (half a second), before the restore gives
// up: a device that is gone must not hang the worker (which holds the lock) or the application.
constexpr int STREAM_RESTORE_RETRIES = 50;
constexpr DWORD STREAM_RESTORE_SLEEP_MS = 10;

constexpr DWORD STREAM_BUFFER_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY |
                                      DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                                      DSBCAPS_LOCSOFTWARE;

// "CreateSoundBuffer 失敗 0x%x"
const char STREAM_TEXT_CREATE_BUFFER[] = "CreateSoundBuffer \x8e\xb8\x94\x73 0x%x";
// "QueryInterface 失敗 0x%x"
const char STREAM_TEXT_QUERY_INTERFACE[] = "QueryInterface \x8e\xb8\x94\x73 0x%x";
// "WAVE ファイルにデータがありません。"
const char STREAM_TEXT_NO_DATA[] =
    "WAVE \x83\x74\x83\x40\x83\x43\x83\x8b\x82\xc9\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
    "\x82\xb9\x82\xf1\x81\x42";
// "サウンドバッファが再生可能になっていません。"
const char STREAM_TEXT_NOT_PLAYABLE[] =
    "\x83\x54\x83\x45\x83\x93\x83\x68\x83\x6f\x83\x62\x83\x74\x83\x40\x82\xaa\x8d\xc4\x90\xb6\x89\xc2\x94\x5c"
    "\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// The texts print the code with %x: it goes as the unsigned int that takes (HRESULT is a long on Windows).
HRESULT ReportError(const char* text, HRESULT hr) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text, static_cast<unsigned int>(hr)) == 1) CrtDbgBreak();
    return hr;
}

void TraceNotify(int nIndex) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Notify:%d\n", nIndex) == 1) CrtDbgBreak();
}

// A DWORD is an unsigned long on Windows: %x takes an unsigned int.
void TraceProgress(DWORD dwAdvance, DWORD dwTotal) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "Progress:%x total %x\n",
                     static_cast<unsigned int>(dwAdvance), static_cast<unsigned int>(dwTotal)) == 1)
        CrtDbgBreak();
}

// Truncates toward zero. Values a LONG cannot hold are clamped and NaN is silence, so no volume,
// however far outside -10000..0, reaches an undefined conversion.
LONG TruncateVolume(double dValue) {
    if (std::isnan(dValue)) return DSBVOLUME_MIN;
    if (dValue >= 2147483647.0) return INT32_MAX;
    if (dValue <= -2147483648.0) return INT32_MIN;
    return static_cast<LONG>(dValue);
}

// Each term in double, rounded to float; the rounded terms added in double. A fade whose length is
// not above 0 counts as finished.
LONG FadeInVolume(float fElapsed, float fLength, LONG lVolume) {
    if (!(fLength > 0.0f)) return lVolume;
    const double e = fElapsed, l = fLength, v = lVolume;
    const float fRising = static_cast<float>(((l - e) * -10000.0) / l);
    const float fTarget = static_cast<float>((e / l) * v);
    return TruncateVolume(static_cast<double>(fRising) + static_cast<double>(fTarget));
}

LONG FadeOutVolume(float fElapsed, float fLength, LONG lVolume) {
    if (!(fLength > 0.0f)) return DSBVOLUME_MIN;
    const double e = fElapsed, l = fLength, v = lVolume;
    const float fFalling = static_cast<float>((-10000.0 * e) / l);
    const float fSource = static_cast<float>(((l - e) / l) * v);
    return TruncateVolume(static_cast<double>(fFalling) + static_cast<double>(fSource));
}

// Only called while the ramp runs, that is with fLength above 0.
LONG RampVolume(float fElapsed, float fLength, LONG lStart, LONG lTarget) {
    const double r = fElapsed, l = fLength;
    const float fToTarget = static_cast<float>(static_cast<double>(lTarget) * r);
    const float fFromStart = static_cast<float>(static_cast<double>(lStart) * (l - r));
    return TruncateVolume((static_cast<double>(fToTarget) + static_cast<double>(fFromStart)) / l);
}

}  // namespace

StreamSound::StreamSound(SoundDevice* pDevice, const char* pszFileName)
    : SoundObject(),
      m_pDevice(pDevice),
      m_pWaveReader(nullptr),
      m_pSource(nullptr),
      m_pFileData(nullptr),
      m_cbFileData(0),
      m_fileCallbacks{} {
    const char* pszBase = pDevice ? pDevice->GetBaseDirectory() : "";
    const char* pszName = pszFileName ? pszFileName : "";
    // "base\\name", or an absolute name as it is.
    m_pszFilePath = new char[sound_path::PathBytes(pszBase, pszName)];
    sound_path::WritePath(m_pszFilePath, pszBase, pszName);

    m_dwBufferSize = 0;
    m_hThread = nullptr;
    m_dwThreadId = 0;
    for (HANDLE& h : m_hNotifyEvent) h = nullptr;
    m_hStopEvent = nullptr;
    m_hStartedEvent = nullptr;
    m_pDSBuffer = nullptr;
    m_bLoop = FALSE;
    m_dwNotifyCount = STREAM_NOTIFY_COUNT;
    m_dwBufferSeconds = 3;
    InitializeCriticalSection(&m_csLock);
    m_dwState = STREAM_NONE;
    m_bThreadRunning = FALSE;
    m_bQuit = FALSE;
    m_fRampElapsed = 0.0f;
    m_fRampLength = 0.0f;

    // Left unset by the design; defined here so that a ramp or a resume before the first Play
    // starts from known values.
    m_lVolume = 0;
    m_dwFrequency = 0xFFFFFFFF;
    m_lPan = 0;
    m_dwNotifySize = 0;
    m_dwLastPlayPos = 0;
    m_dwPlayedBytes = 0;
    m_dwNextWriteOffset = 0;
    m_bFillSilence = FALSE;
    m_dwPendingState = STREAM_NONE;
    m_fFadeElapsed = 0.0f;
    m_fFadeLength = 0.0f;
    m_lRampStartVolume = 0;
    m_lRampTargetVolume = 0;
    m_bDataWrapped = FALSE;
    m_bEndAheadCounted = FALSE;
    m_dwEndAheadBytes = 0;
    m_dwDataPresent = 0xFFFFFFFF;
    m_dwLoopStartBytes = 0;
    m_dwLoopEndBytes = 0;
    ResetJumpsLocked(0);
    m_bEndPending = FALSE;
    m_pfnEndCallback = nullptr;
    m_pEndContext = nullptr;

    if (m_pDevice) m_pDevice->AddObject(this);
}

StreamSound::StreamSound(SoundDevice* pDevice, const void* pData, size_t cbData) : StreamSound(pDevice, "") {
    m_pFileData = pData;
    m_cbFileData = cbData;
}

StreamSound::StreamSound(SoundDevice* pDevice, const SoundFileCallbacks& callbacks)
    : StreamSound(pDevice, "") {
    m_fileCallbacks = callbacks;
}

StreamSound::~StreamSound() {
    m_bQuit = TRUE;
    if (m_hStopEvent) {
        SetEvent(m_hStopEvent);
        // The thread handle is signalled only when the worker has returned, which also covers a
        // worker that has not yet begun to run.
        if (m_hThread) WaitForSingleObject(m_hThread, INFINITE);
        while (m_bThreadRunning) Sleep(10);
    }
    for (HANDLE& h : m_hNotifyEvent) {
        if (h) CloseHandle(h);
        h = nullptr;
    }
    DeleteCriticalSection(&m_csLock);
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
    m_hStopEvent = nullptr;
    if (m_hThread) CloseHandle(m_hThread);
    m_hThread = nullptr;
    // The buffer may still be playing and signal the events closed above: closed handles only
    // make those signals fail.
    if (m_pDSBuffer) m_pDSBuffer->Release();
    m_pDSBuffer = nullptr;
    delete m_pSource;
    m_pSource = nullptr;
    m_pWaveReader = nullptr;
    delete[] m_pszFilePath;
    m_pszFilePath = nullptr;
    if (m_pDevice) m_pDevice->RemoveObject(this);
}

DWORD StreamSound::LoopSize() const {
    if (!m_pSource || !m_pSource->GetFormat()) return 0;
    const DWORD dwBlock = m_pSource->GetFormat()->nBlockAlign;
    const DWORD dwSize = std::min(m_pSource->GetSize(), m_dwDataPresent);
    return dwBlock ? dwSize - dwSize % dwBlock : 0;
}

BYTE StreamSound::SilenceByte() const {
    const WAVEFORMATEX* pwfx = m_pSource ? m_pSource->GetFormat() : nullptr;
    return (pwfx && pwfx->wBitsPerSample == 8) ? 0x80 : 0x00;
}

void StreamSound::CloseFile() {
    if (m_pWaveReader) m_pWaveReader->Close();
}

void StreamSound::CleanUpCreate() {
    for (HANDLE& h : m_hNotifyEvent) {
        if (h) CloseHandle(h);
        h = nullptr;
    }
    if (m_hStopEvent) CloseHandle(m_hStopEvent);
    m_hStopEvent = nullptr;
    delete m_pSource;
    m_pSource = nullptr;
    m_pWaveReader = nullptr;
}

HRESULT StreamSound::Create() {
    // Created once: a second call would start a second worker on the same ring.
    if (m_pSource || m_pDSBuffer || m_hThread) return ReportError("Create", E_UNEXPECTED);

    HRESULT hr = OpenSoundOrigin(m_pszFilePath, m_pFileData, m_cbFileData, m_fileCallbacks, &m_pSource);
    if (hr == E_OUTOFMEMORY) return ReportError("new", E_OUTOFMEMORY);
    if (FAILED(hr)) {
        ReportError("Open", hr);
        CleanUpCreate();
        return hr;
    }
    m_pWaveReader = m_pSource->GetWaveReader();

    // The segment size divides by the block size: a block of 0 bytes, a segment of 0 bytes or data
    // shorter than one block would make every later size computation meaningless. Empty data is
    // refused first, whatever the format says.
    const WAVEFORMATEX* pwfx = m_pSource->GetFormat();
    const DWORD dwBlock = pwfx ? pwfx->nBlockAlign : 0;
    const DWORD dwDataSize = m_pSource->GetSize();
    if (dwDataSize == 0 || (dwBlock != 0 && dwDataSize < dwBlock)) {
        CloseFile();
        hr = ReportError(STREAM_TEXT_NO_DATA, E_FAIL);
        CleanUpCreate();
        return hr;
    }
    if (dwBlock == 0) {
        CloseFile();
        hr = ReportError("nBlockAlign", E_FAIL);
        CleanUpCreate();
        return hr;
    }
    // In 64 bits: formats with absurd rates must fail here, not wrap around into a small ring.
    const uint64_t qwBytesPerSec = static_cast<uint64_t>(dwBlock) * pwfx->nSamplesPerSec;
    uint64_t qwNotifySize = qwBytesPerSec * m_dwBufferSeconds / m_dwNotifyCount;
    qwNotifySize -= qwNotifySize % dwBlock;
    if (qwNotifySize == 0 || qwNotifySize * m_dwNotifyCount > 0xFFFFFFFFull) {
        CloseFile();
        hr = ReportError("m_dwNotifySize", E_FAIL);
        CleanUpCreate();
        return hr;
    }
    m_dwNotifySize = static_cast<DWORD>(qwNotifySize);

    for (HANDLE& h : m_hNotifyEvent) {
        h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!h) {
            CloseFile();
            hr = ReportError("CreateEventA", E_FAIL);
            CleanUpCreate();
            return hr;
        }
    }

    hr = CreateStreamBuffer();
    if (FAILED(hr)) {
        CloseFile();
        CleanUpCreate();
        return hr;
    }

    m_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hStopEvent) {
        hr = ReportError("CreateEventA", E_FAIL);
        CleanUpCreate();
        return hr;
    }
    // Create returns only once the worker runs ThreadProc: its virtual call through the object then
    // comes before anything the caller does next, a destruction (which resets the virtual table) too.
    m_hStartedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hStartedEvent) {
        hr = ReportError("CreateEventA", E_FAIL);
        CleanUpCreate();
        return hr;
    }
    m_hThread = CreateThread(nullptr, 0, ThreadEntry, this, 0, &m_dwThreadId);
    if (m_hThread) WaitForSingleObject(m_hStartedEvent, INFINITE);
    CloseHandle(m_hStartedEvent);
    m_hStartedEvent = nullptr;
    if (!m_hThread) {
        hr = ReportError("CreateThread", E_FAIL);
        CleanUpCreate();
        return hr;
    }

    m_dwState = STREAM_READY;
    return S_OK;
}

HRESULT StreamSound::CreateStreamBuffer() {
    if (!m_pDevice) return CO_E_NOTINITIALIZED;
    m_dwBufferSize = m_dwNotifyCount * m_dwNotifySize;

    DSBUFFERDESC dsbd;
    std::memset(&dsbd, 0, sizeof(dsbd));
    dsbd.dwSize = sizeof(DSBUFFERDESC);
    dsbd.dwFlags = STREAM_BUFFER_FLAGS;
    dsbd.dwBufferBytes = m_dwBufferSize;
    dsbd.dwReserved = 0;
    // DirectSound declares the format non-const; it only reads it.
    dsbd.lpwfxFormat = const_cast<WAVEFORMATEX*>(m_pSource->GetFormat());
    dsbd.guid3DAlgorithm = GUID_NULL;

    IDirectSound8* pDS = m_pDevice->AcquireDirectSound();
    if (!pDS) return CO_E_NOTINITIALIZED;
    HRESULT hr = pDS->CreateSoundBuffer(&dsbd, &m_pDSBuffer, nullptr);
    pDS->Release();
    if (FAILED(hr)) return ReportError(STREAM_TEXT_CREATE_BUFFER, hr);

    // Without its notifications the ring would never be refilled: the stream would repeat its first
    // seconds for ever and never end. SetupNotifications has reported the failure.
    hr = SetupNotifications();
    if (FAILED(hr)) return hr;

    hr = m_pSource->ResetFile();
    if (FAILED(hr)) return ReportError("ResetFile", hr);

    m_dwLastPlayPos = 0;
    m_dwPlayedBytes = 0;
    m_dwNextWriteOffset = 0;
    m_bFillSilence = FALSE;
    m_bDataWrapped = FALSE;
    m_bEndAheadCounted = FALSE;
    FillBufferWithSound(m_pDSBuffer);
    return S_OK;
}

HRESULT StreamSound::SetupNotifications() {
    IDirectSoundNotify* pDSNotify = nullptr;
    HRESULT hr = m_pDSBuffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<LPVOID*>(&pDSNotify));
    if (FAILED(hr)) {
        ReportError(STREAM_TEXT_QUERY_INTERFACE, hr);
    } else {
        DSBPOSITIONNOTIFY aPosNotify[STREAM_NOTIFY_COUNT];
        for (DWORD i = 0; i < STREAM_NOTIFY_COUNT; ++i) {
            aPosNotify[i].dwOffset = m_dwNotifySize * i + m_dwNotifySize - 1;
            aPosNotify[i].hEventNotify = m_hNotifyEvent[i];
        }
        hr = pDSNotify->SetNotificationPositions(STREAM_NOTIFY_COUNT, aPosNotify);
        if (FAILED(hr)) ReportError("SetNotificationPositions", hr);
    }
    if (pDSNotify) pDSNotify->Release();
    return hr;
}

DWORD WINAPI StreamSound::ThreadEntry(LPVOID pParam) {
    static_cast<StreamSound*>(pParam)->ThreadProc();
    return 0;
}

void StreamSound::ThreadProc() {
    m_bThreadRunning = TRUE;
    SetEvent(m_hStartedEvent);  // Create waits for it
    HANDLE hEvents[STREAM_NOTIFY_COUNT + 1];
    for (DWORD i = 0; i < STREAM_NOTIFY_COUNT; ++i) hEvents[i] = m_hNotifyEvent[i];
    hEvents[STREAM_NOTIFY_COUNT] = m_hStopEvent;

    while (!m_bQuit) {
        const DWORD r = WaitForMultipleObjects(STREAM_NOTIFY_COUNT + 1, hEvents, FALSE, INFINITE);
        if (r < STREAM_NOTIFY_COUNT) {
            TraceNotify(static_cast<int>(r));
            EnterCriticalSection(&m_csLock);
            // A buffer that would not stop plays on and brings the next notification, which tries
            // again; until then the stream does not claim to be stopped.
            if (FAILED(HandleNotification()) && (!m_pDSBuffer || SUCCEEDED(m_pDSBuffer->Stop())))
                m_dwState = STREAM_STOPPED;
            LeaveCriticalSection(&m_csLock);
        } else if (r == WAIT_FAILED) {
            // A wait that cannot be made would spin here for ever: end the worker instead.
            ReportError("WaitForMultipleObjects", E_FAIL);
            break;
        }
    }
    m_bThreadRunning = FALSE;
}

DWORD StreamSound::ReadPositionLocked() const { return m_pSource->GetPosition(); }

HRESULT StreamSound::SeekDataLocked(DWORD dwByte) {
    // Seek rewinds too; the rewind first leaves the reader at a sound position if Seek fails.
    const HRESULT hr = m_pSource->ResetFile();
    return dwByte == 0 ? hr : m_pSource->Seek(dwByte);
}

void StreamSound::LoopRegionLocked(DWORD* pdwStart, DWORD* pdwEnd) const {
    const DWORD dwSize = LoopSize();
    DWORD dwStart = m_dwLoopStartBytes;
    DWORD dwEnd = m_dwLoopEndBytes == 0 ? dwSize : std::min(m_dwLoopEndBytes, dwSize);
    // A region the data does not reach (a file found shorter than declared) loops the whole data.
    if (dwStart >= dwEnd) {
        dwStart = 0;
        dwEnd = dwSize;
    }
    *pdwStart = dwStart;
    *pdwEnd = dwEnd;
}

HRESULT StreamSound::ReadSegmentLocked(BYTE* pb, DWORD dwSize, BOOL* pbEnded, BOOL* pbWrapped,
                                       DWORD* pdwData) {
    *pbEnded = FALSE;
    *pbWrapped = FALSE;
    *pdwData = 0;
    // Reads start on block boundaries, so a short read ends in the data's partial last block (if
    // any), which is dropped: the wrapped data then follows on a whole block and no channel shifts.
    const DWORD dwBlock = m_pSource->GetFormat()->nBlockAlign;
    // One read. A file that ends before the declared size (a truncated file, or one whose writer never
    // filled in the size) ends the data where it ends: the reader leaves *pdwBytesRead at 0 then, and
    // tells apart this failure with the bytes it copied. Any other failure is returned.
    auto readData = [this](BYTE* pbTo, DWORD dwBytes, DWORD* pdwRead) {
        const DWORD dwAt = ReadPositionLocked();
        HRESULT hrRead = m_pSource->Read(pbTo, dwBytes, pdwRead);
        if (FAILED(hrRead)) {
            ReportError("Read", hrRead);
            if (!m_pSource->EndedEarly(pdwRead)) return hrRead;
            m_dwDataPresent = dwAt + *pdwRead;
            // Nothing remains to read until the next rewind, as at the end of the data: a refill
            // after a fill that met the end finds the data exhausted without another failure.
            m_pSource->EndHere();
            hrRead = S_OK;
        }
        return hrRead;
    };
    // Each jump of the data is noted at the played total where the ring will play it.
    const DWORD dwWrittenAt = m_dwWrittenTotal;
    m_dwWrittenTotal += dwSize;
    DWORD dwLoopStart = 0;
    DWORD dwLoopEnd = 0;
    LoopRegionLocked(&dwLoopStart, &dwLoopEnd);

    DWORD dwFilled = 0;
    bool bJustWrapped = false;  // nothing read since the last wrap
    auto wrap = [&]() {
        const HRESULT hrSeek = SeekDataLocked(dwLoopStart);
        if (FAILED(hrSeek)) return ReportError(dwLoopStart == 0 ? "ResetFile" : "Seek", hrSeek);
        *pbWrapped = TRUE;
        bJustWrapped = true;
        NoteJumpLocked(dwWrittenAt + dwFilled, dwLoopStart, FALSE);
        return S_OK;
    };
    // Without a region the reads run into the end of the data, as a file shorter than its header
    // shows on each pass (its reports included).
    const bool bRegion = m_bLoop && (m_dwLoopStartBytes != 0 || m_dwLoopEndBytes != 0);
    while (dwFilled < dwSize) {
        const DWORD dwAt = ReadPositionLocked();
        // Looping in a region, the read goes to the region's end and on from its start. A read that
        // starts past the region's end (a seek there) goes to the end of the data first.
        if (bRegion && dwAt == dwLoopEnd) {
            HRESULT hr = wrap();
            if (FAILED(hr)) return hr;
            continue;
        }
        DWORD dwWant = dwSize - dwFilled;
        if (bRegion && dwAt < dwLoopEnd) dwWant = std::min(dwWant, dwLoopEnd - dwAt);
        DWORD dwRead = 0;
        HRESULT hr = readData(pb + dwFilled, dwWant, &dwRead);
        if (FAILED(hr)) return hr;
        const bool bShort = dwRead < dwWant;
        if (bShort) dwRead -= dwRead % dwBlock;
        dwFilled += dwRead;
        if (dwRead > 0) bJustWrapped = false;
        if (!bShort) continue;
        // The data has ended.
        if (!m_bLoop || bJustWrapped) {
            // Without looping, or nothing from the loop's start either: pad instead of looping for ever.
            *pbEnded = TRUE;
            NoteJumpLocked(dwWrittenAt + dwFilled, LoopSize(), TRUE);
            break;
        }
        hr = wrap();
        if (FAILED(hr)) return hr;
    }
    if (dwFilled < dwSize) std::memset(pb + dwFilled, SilenceByte(), dwSize - dwFilled);
    *pdwData = dwFilled;
    return S_OK;
}

void StreamSound::ResetJumpsLocked(DWORD dwTotal) {
    m_dwJumpFirst = 0;
    m_dwJumpCount = 1;
    m_aJumps[0] = Jump{dwTotal, dwTotal, FALSE};
    m_bJumpsLost = FALSE;
    m_dwWrittenTotal = dwTotal;
    m_dwStartTotal = dwTotal;
}

namespace {
// Whether the played total dwTotal has reached dwAt; both wrap at 2^32, so they are compared by their
// distance, which stays far below 2^31.
bool Reached(DWORD dwTotal, DWORD dwAt) { return static_cast<int32_t>(dwTotal - dwAt) >= 0; }
}  // namespace

void StreamSound::NoteJumpLocked(DWORD dwTotal, DWORD dwData, BOOL bSilence) {
    // The jumps already heard are forgotten, all but the last.
    while (m_dwJumpCount > 1 &&
           Reached(m_dwPlayedBytes, m_aJumps[(m_dwJumpFirst + 1) % STREAM_JUMP_COUNT].dwTotal)) {
        m_dwJumpFirst = (m_dwJumpFirst + 1) % STREAM_JUMP_COUNT;
        --m_dwJumpCount;
    }
    const Jump& last = m_aJumps[(m_dwJumpFirst + m_dwJumpCount - 1) % STREAM_JUMP_COUNT];
    if (last.bSilence && bSilence) return;  // silence goes on
    if (m_dwJumpCount == STREAM_JUMP_COUNT) {
        // A loop far shorter than the ring: the loop region tells the position from now on.
        m_bJumpsLost = TRUE;
        return;
    }
    m_aJumps[(m_dwJumpFirst + m_dwJumpCount) % STREAM_JUMP_COUNT] = Jump{dwTotal, dwData, bSilence};
    ++m_dwJumpCount;
}

DWORD StreamSound::DataByteAtLocked(DWORD dwTotal) {
    if (m_bJumpsLost) {
        DWORD dwStart = 0;
        DWORD dwEnd = 0;
        LoopRegionLocked(&dwStart, &dwEnd);
        if (dwTotal < dwEnd) return dwTotal;
        return dwEnd > dwStart ? dwStart + (dwTotal - dwStart) % (dwEnd - dwStart) : 0;
    }
    // The last jump reached; before the first one kept, the first.
    const Jump* pJump = &m_aJumps[m_dwJumpFirst];
    for (DWORD i = 1; i < m_dwJumpCount; ++i) {
        const Jump& next = m_aJumps[(m_dwJumpFirst + i) % STREAM_JUMP_COUNT];
        if (!Reached(dwTotal, next.dwTotal)) break;
        pJump = &next;
    }
    if (pJump->bSilence || !Reached(dwTotal, pJump->dwTotal)) return pJump->dwData;
    return std::min(pJump->dwData + (dwTotal - pJump->dwTotal), LoopSize());
}

HRESULT StreamSound::HandleNotification() {
    if (!m_pDSBuffer || !m_pSource) return CO_E_NOTINITIALIZED;

    BOOL bRestored = FALSE;
    HRESULT hr = RestoreBuffer(m_pDSBuffer, &bRestored);
    if (FAILED(hr)) return ReportError("RestoreBuffer", hr);
    if (bRestored) {
        hr = FillBufferWithSound(m_pDSBuffer);
        if (FAILED(hr)) return ReportError("FillBufferWithSound", hr);
        return S_OK;
    }

    DWORD dwCurrentPlayPos = 0;
    hr = m_pDSBuffer->GetCurrentPosition(&dwCurrentPlayPos, nullptr);
    if (FAILED(hr)) return ReportError("GetCurrentPosition", hr);
    // A notification signalled before a rewind (or taken from the wait while Play or Stop held the
    // lock) finds the cursor inside the segment it would write: writing it would overwrite what is
    // being heard and put the write offset one segment ahead. Discard it.
    if (dwCurrentPlayPos - m_dwNextWriteOffset < m_dwNotifySize) return S_OK;

    LPVOID pDSLockedBuffer = nullptr;
    LPVOID pDSLockedBuffer2 = nullptr;
    DWORD dwDSLockedBufferSize = 0;
    DWORD dwDSLockedBufferSize2 = 0;
    hr = m_pDSBuffer->Lock(m_dwNextWriteOffset, m_dwNotifySize, &pDSLockedBuffer, &dwDSLockedBufferSize,
                           &pDSLockedBuffer2, &dwDSLockedBufferSize2, 0);
    if (FAILED(hr)) return ReportError("Lock", hr);
    if (pDSLockedBuffer2) {
        m_pDSBuffer->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, pDSLockedBuffer2, dwDSLockedBufferSize2);
        return E_UNEXPECTED;
    }

    BYTE* pb = static_cast<BYTE*>(pDSLockedBuffer);
    BOOL bEnded = FALSE;
    BOOL bWrapped = FALSE;
    DWORD dwData = 0;
    if (m_bFillSilence) {
        std::memset(pb, SilenceByte(), dwDSLockedBufferSize);
        m_dwWrittenTotal += dwDSLockedBufferSize;
    } else {
        hr = ReadSegmentLocked(pb, dwDSLockedBufferSize, &bEnded, &bWrapped, &dwData);
        if (FAILED(hr)) {
            m_pDSBuffer->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, nullptr, 0);
            return hr;
        }
        if (bEnded) m_bFillSilence = TRUE;
    }
    m_pDSBuffer->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, nullptr, 0);

    const DWORD dwAdvance = dwCurrentPlayPos >= m_dwLastPlayPos
                                ? dwCurrentPlayPos - m_dwLastPlayPos
                                : m_dwBufferSize - m_dwLastPlayPos + dwCurrentPlayPos;
    m_dwPlayedBytes += dwAdvance;
    TraceProgress(dwAdvance, m_dwPlayedBytes);
    m_dwLastPlayPos = dwCurrentPlayPos;

    // The end rule. Until the file wraps, the played total since the rewind reaching the data size
    // means the data has been heard. Once it has wrapped, the total is past the size, so only the
    // current pass counts: when the data ends in this segment, what is still to be heard is the ring
    // ahead of the cursor (which is never inside the segment written; it may hold several passes of
    // data shorter than itself) and the data of this segment; each later refill takes the cursor's
    // advance off it. A count of bytes to go cannot wrap as the total does at 2^32.
    if (bWrapped) m_bDataWrapped = TRUE;
    if (m_bDataWrapped && bEnded) {
        const uint64_t qwAhead =
            (static_cast<uint64_t>(m_dwNextWriteOffset) + m_dwBufferSize - dwCurrentPlayPos) %
                m_dwBufferSize +
            dwData;
        m_dwEndAheadBytes = static_cast<DWORD>(std::min<uint64_t>(qwAhead, 0xFFFFFFFFu));
        m_bEndAheadCounted = TRUE;
    } else if (m_bEndAheadCounted) {
        m_dwEndAheadBytes -= std::min(dwAdvance, m_dwEndAheadBytes);
    }
    const bool bHeard = m_bEndAheadCounted ? m_dwEndAheadBytes == 0 : m_dwPlayedBytes >= LoopSize();
    // A buffer that would not stop is stopped again at the next notification.
    if (m_bFillSilence && bHeard && m_dwState != STREAM_STOPPED && SUCCEEDED(m_pDSBuffer->Stop())) {
        m_dwState = STREAM_STOPPED;
        m_bEndPending = TRUE;  // the next Update calls back, on the application's thread
    }

    m_dwNextWriteOffset = (m_dwNextWriteOffset + dwDSLockedBufferSize) % m_dwBufferSize;
    return S_OK;
}

HRESULT StreamSound::FillBufferWithSound(IDirectSoundBuffer* pDSB) {
    if (!pDSB || !m_pSource) return CO_E_NOTINITIALIZED;

    HRESULT hr = RestoreBuffer(pDSB, nullptr);
    if (FAILED(hr)) {
        ReportError("RestoreBuffer", hr);
        return hr;
    }

    // Neither result is examined: a failed ResetFile leaves the reader where it stood (at the start of
    // the data after a Rewind), a failed Seek at the start of the data or where it stood, so the read
    // below always starts from a sound position; the reader has said what failed. The played total is
    // within the data here: a resume reduces it, a rewind or a restore clears it.
    SeekDataLocked(m_dwPlayedBytes);
    ResetJumpsLocked(m_dwPlayedBytes);

    LPVOID pDSLockedBuffer = nullptr;
    DWORD dwDSLockedBufferSize = 0;
    hr = pDSB->Lock(0, m_dwBufferSize, &pDSLockedBuffer, &dwDSLockedBufferSize, nullptr, nullptr, 0);
    if (FAILED(hr)) return ReportError("Lock", hr);

    BOOL bEnded = FALSE;
    BOOL bWrapped = FALSE;
    DWORD dwData = 0;
    hr = ReadSegmentLocked(static_cast<BYTE*>(pDSLockedBuffer), dwDSLockedBufferSize, &bEnded, &bWrapped,
                           &dwData);
    if (bWrapped) m_bDataWrapped = TRUE;
    pDSB->Unlock(pDSLockedBuffer, dwDSLockedBufferSize, nullptr, 0);
    return hr;
}

HRESULT StreamSound::RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored) {
    if (!pDSB) return CO_E_NOTINITIALIZED;
    if (pbWasRestored) *pbWasRestored = FALSE;

    DWORD dwStatus = 0;
    HRESULT hr = pDSB->GetStatus(&dwStatus);
    if (FAILED(hr)) return ReportError("GetStatus", hr);
    if (!(dwStatus & DSBSTATUS_BUFFERLOST)) return S_FALSE;

    // The caller reports the failure as its "RestoreBuffer" step.
    for (int nRetries = 0; (hr = pDSB->Restore()) == DSERR_BUFFERLOST; ++nRetries) {
        if (nRetries == STREAM_RESTORE_RETRIES) return hr;
        Sleep(STREAM_RESTORE_SLEEP_MS);
    }

    if (pbWasRestored) *pbWasRestored = TRUE;
    m_dwPlayedBytes = 0;
    m_bDataWrapped = FALSE;
    m_bEndAheadCounted = FALSE;
    return S_OK;
}

HRESULT StreamSound::Rewind() {
    if (!m_pDSBuffer || !m_pSource) return CO_E_NOTINITIALIZED;

    m_dwLastPlayPos = 0;
    m_dwPlayedBytes = 0;
    m_dwNextWriteOffset = 0;
    m_bFillSilence = FALSE;
    m_bDataWrapped = FALSE;
    m_bEndAheadCounted = FALSE;
    m_dwDataPresent = 0xFFFFFFFF;  // the file may have changed: found again if still short
    ResetJumpsLocked(0);
    // Notifications signalled before the rewind belong to the old ring position.
    for (HANDLE h : m_hNotifyEvent)
        if (h) ResetEvent(h);

    BOOL bRestored = FALSE;
    HRESULT hr = RestoreBuffer(m_pDSBuffer, &bRestored);
    if (FAILED(hr)) return ReportError("RestoreBuffer", hr);
    if (bRestored) {
        hr = FillBufferWithSound(m_pDSBuffer);
        if (FAILED(hr)) return ReportError("FillBufferWithSound", hr);
    }
    m_pSource->ResetFile();
    return m_pDSBuffer->SetCurrentPosition(0);
}

void StreamSound::StartFreshLocked(LONG lVolume, DWORD dwFrequency, LONG lPan, int nFadeInFrames,
                                   DWORD dwStartByte) {
    m_fRampElapsed = 0.0f;
    m_fRampLength = 0.0f;
    m_lVolume = lVolume;
    m_lRampStartVolume = lVolume;
    m_lRampTargetVolume = lVolume;
    m_lPan = lPan;
    m_dwFrequency = dwFrequency;
    m_dwPendingState = STREAM_PLAYING;
    m_fFadeElapsed = 0.0f;
    m_fFadeLength = static_cast<float>(nFadeInFrames);
    if (nFadeInFrames != 0) m_dwPendingState = STREAM_FADEIN;
    // An end not yet called back belongs to the play this one replaces.
    m_bEndPending = FALSE;
    Rewind();
    m_dwPlayedBytes = dwStartByte;
    FillBufferWithSound(m_pDSBuffer);
}

HRESULT StreamSound::StartBufferLocked(DWORD dwPriority, DWORD dwFlags) {
    m_pDSBuffer->SetCurrentPosition(0);
    BOOL bRestored = FALSE;
    HRESULT hr = RestoreBuffer(m_pDSBuffer, &bRestored);
    if (FAILED(hr)) return ReportError("RestoreBuffer", hr);
    if (bRestored) {
        hr = FillBufferWithSound(m_pDSBuffer);
        if (FAILED(hr)) return ReportError("FillBufferWithSound", hr);
    }

    const float fElapsed = m_fFadeElapsed > m_fFadeLength ? m_fFadeLength : m_fFadeElapsed;
    if (m_dwPendingState == STREAM_FADEIN) {
        m_pDSBuffer->SetVolume(FadeInVolume(fElapsed, m_fFadeLength, m_lVolume));
    } else if (m_dwPendingState == STREAM_FADEOUT) {
        m_pDSBuffer->SetVolume(FadeOutVolume(fElapsed, m_fFadeLength, m_lVolume));
    } else {
        m_pDSBuffer->SetVolume(m_lVolume);
    }
    m_pDSBuffer->SetPan(m_lPan);
    if (m_dwFrequency != 0xFFFFFFFF) m_pDSBuffer->SetFrequency(m_dwFrequency);

    // Always looping: the ring plays continuously and the refills decide where the stream ends.
    hr = m_pDSBuffer->Play(0, dwPriority, dwFlags | DSBPLAY_LOOPING);
    if (SUCCEEDED(hr)) m_dwState = m_dwPendingState;
    return hr;
}

HRESULT StreamSound::Play(DWORD dwPriority, DWORD dwFlags, LONG lVolume, DWORD dwFrequency, LONG lPan,
                          int nFadeInFrames) {
    if (!m_pDSBuffer) return ReportError("No Sound Buffer", E_FAIL);
    m_pDSBuffer->Stop();

    EnterCriticalSection(&m_csLock);
    switch (m_dwState) {
        case STREAM_READY:
        case STREAM_FADEIN:
        case STREAM_PLAYING:
        case STREAM_FADEOUT:
        case STREAM_STOPPED:
            StartFreshLocked(lVolume, dwFrequency, lPan, nFadeInFrames, 0);
            break;
        case STREAM_PAUSED: {
            DWORD dwResume = m_dwPlayedBytes;
            if (!m_bLoop && dwResume >= LoopSize()) {
                // The whole data has been heard, or a looping stream has passed its end (the total
                // is not reduced while it loops), and nothing wraps: stay paused.
                LeaveCriticalSection(&m_csLock);
                return S_FALSE;
            }
            // The data byte the played total was at, through the loops the ring held: past the loop
            // region's end, intro + (total - intro) mod region (the whole data without a region);
            // after a seek past the region's end, that byte itself.
            dwResume = DataByteAtLocked(dwResume);
            dwResume -= dwResume % m_pSource->GetFormat()->nBlockAlign;
            Rewind();
            m_dwPlayedBytes = dwResume;
            FillBufferWithSound(m_pDSBuffer);
            break;
        }
        default: {
            const HRESULT hr = ReportError(STREAM_TEXT_NOT_PLAYABLE, E_FAIL);
            LeaveCriticalSection(&m_csLock);
            return hr;
        }
    }

    const HRESULT hr = StartBufferLocked(dwPriority, dwFlags);
    LeaveCriticalSection(&m_csLock);
    return hr;
}

HRESULT StreamSound::PlayFrom(DWORD dwFrame, LONG lVolume, DWORD dwFrequency, LONG lPan, int nFadeInFrames) {
    if (!m_pDSBuffer) return ReportError("No Sound Buffer", E_FAIL);
    EnterCriticalSection(&m_csLock);
    if (m_dwState == STREAM_NONE || (m_dwState > STREAM_STOPPED && m_dwState != STREAM_PAUSED)) {
        m_pDSBuffer->Stop();
        const HRESULT hr = ReportError(STREAM_TEXT_NOT_PLAYABLE, E_FAIL);
        LeaveCriticalSection(&m_csLock);
        return hr;
    }
    const uint64_t qwByte = static_cast<uint64_t>(dwFrame) * m_pSource->GetFormat()->nBlockAlign;
    if (qwByte >= LoopSize()) {
        LeaveCriticalSection(&m_csLock);
        return E_INVALIDARG;
    }
    m_pDSBuffer->Stop();
    StartFreshLocked(lVolume, dwFrequency, lPan, nFadeInFrames, static_cast<DWORD>(qwByte));
    const HRESULT hr = StartBufferLocked(0, 0);
    LeaveCriticalSection(&m_csLock);
    return hr;
}

HRESULT StreamSound::SeekFrame(DWORD dwFrame) {
    if (!m_pDSBuffer || !m_pSource) return CO_E_NOTINITIALIZED;
    EnterCriticalSection(&m_csLock);
    const uint64_t qwByte = static_cast<uint64_t>(dwFrame) * m_pSource->GetFormat()->nBlockAlign;
    HRESULT hr = S_OK;
    if (qwByte >= LoopSize()) {
        hr = E_INVALIDARG;
    } else if (m_dwState == STREAM_PAUSED) {
        // The resume refills from the played total.
        Rewind();
        m_dwPlayedBytes = static_cast<DWORD>(qwByte);
        ResetJumpsLocked(m_dwPlayedBytes);
    } else if (m_dwState >= STREAM_FADEIN && m_dwState <= STREAM_FADEOUT) {
        // As a resume from a pause: the fade and the stored volume, pan and frequency go on.
        hr = m_pDSBuffer->Stop();
        if (FAILED(hr)) {
            ReportError("Stop", hr);
        } else {
            Rewind();
            m_dwPlayedBytes = static_cast<DWORD>(qwByte);
            FillBufferWithSound(m_pDSBuffer);
            m_dwPendingState = m_dwState;
            hr = StartBufferLocked(0, 0);
        }
    } else {
        hr = S_FALSE;  // READY or STOPPED: the next Play starts from the beginning
    }
    LeaveCriticalSection(&m_csLock);
    return hr;
}

HRESULT StreamSound::SetLoopRegion(DWORD dwStartFrame, DWORD dwEndFrame) {
    if (!m_pDSBuffer || !m_pSource) return CO_E_NOTINITIALIZED;
    const uint64_t qwBlock = m_pSource->GetFormat()->nBlockAlign;
    EnterCriticalSection(&m_csLock);
    const uint64_t qwStart = dwStartFrame * qwBlock;
    const uint64_t qwEnd =
        dwEndFrame == 0 ? LoopSize() : std::min<uint64_t>(dwEndFrame * qwBlock, LoopSize());
    HRESULT hr = S_OK;
    if (qwStart >= qwEnd) {
        hr = E_INVALIDARG;
    } else {
        m_dwLoopStartBytes = static_cast<DWORD>(qwStart);
        m_dwLoopEndBytes = dwEndFrame == 0 ? 0 : static_cast<DWORD>(qwEnd);
    }
    LeaveCriticalSection(&m_csLock);
    return hr;
}

void StreamSound::SetEndCallback(SoundEndCallback pfnCallback, void* pContext) {
    m_pfnEndCallback = pfnCallback;
    m_pEndContext = pContext;
}

DWORD StreamSound::FileRate() const {
    return m_pSource && m_pSource->GetFormat() ? m_pSource->GetFormat()->nSamplesPerSec : 0;
}

DWORD StreamSound::GetDurationFrames() {
    if (!m_pSource || !m_pSource->GetFormat() || !m_pSource->GetFormat()->nBlockAlign) return 0;
    EnterCriticalSection(&m_csLock);
    const DWORD dwFrames = LoopSize() / m_pSource->GetFormat()->nBlockAlign;
    LeaveCriticalSection(&m_csLock);
    return dwFrames;
}

double StreamSound::GetDurationSeconds() {
    const DWORD dwRate = FileRate();
    return dwRate ? static_cast<double>(GetDurationFrames()) / dwRate : 0.0;
}

DWORD StreamSound::GetPositionFrames() {
    if (!m_pDSBuffer || !m_pSource || !m_pSource->GetFormat()) return 0;
    const DWORD dwBlock = m_pSource->GetFormat()->nBlockAlign;
    if (dwBlock == 0) return 0;
    // The output's queue, asked before the lock: it takes the mixer's, which the worker may hold.
    DWORD dwDelayUs = 0;
    if (IDirectSound8* pDS = m_pDevice->AcquireDirectSound()) {
        DirectSoundGetOutputDelay(pDS, &dwDelayUs);
        pDS->Release();
    }
    EnterCriticalSection(&m_csLock);
    DWORD dwTotal = m_dwPlayedBytes;
    const bool bMoving = m_dwState >= STREAM_FADEIN && m_dwState <= STREAM_FADEOUT;
    if (bMoving || m_dwState == STREAM_PAUSED) {
        // The cursor's advance since the last refill; a paused buffer's cursor stands where it stopped.
        DWORD dwCursor = 0;
        if (SUCCEEDED(m_pDSBuffer->GetCurrentPosition(&dwCursor, nullptr)) && m_dwBufferSize != 0) {
            dwTotal += dwCursor >= m_dwLastPlayPos ? dwCursor - m_dwLastPlayPos
                                                   : m_dwBufferSize - m_dwLastPlayPos + dwCursor;
        }
    }
    if (bMoving && dwDelayUs != 0) {
        // What the output still holds is heard later, at the rate the buffer plays at; never before
        // the frame this play started at.
        DWORD dwFrequency = 0;
        if (SUCCEEDED(m_pDSBuffer->GetFrequency(&dwFrequency)) && dwFrequency != 0) {
            const uint64_t qwDelay =
                (static_cast<uint64_t>(dwDelayUs) * dwFrequency + 500000u) / 1000000u * dwBlock;
            const DWORD dwSinceStart = dwTotal - m_dwStartTotal;
            dwTotal -= static_cast<DWORD>(std::min<uint64_t>(qwDelay, dwSinceStart));
        }
    }
    const DWORD dwByte = DataByteAtLocked(dwTotal);
    LeaveCriticalSection(&m_csLock);
    return dwByte / dwBlock;
}

double StreamSound::GetPositionSeconds() {
    const DWORD dwRate = FileRate();
    return dwRate ? static_cast<double>(GetPositionFrames()) / dwRate : 0.0;
}

DWORD StreamSound::GetState() {
    EnterCriticalSection(&m_csLock);
    const DWORD dwState = m_dwState;
    LeaveCriticalSection(&m_csLock);
    return dwState;
}

DWORD StreamSound::GetPlayedBytes() {
    EnterCriticalSection(&m_csLock);
    const DWORD dwPlayed = m_dwPlayedBytes;
    LeaveCriticalSection(&m_csLock);
    return dwPlayed;
}

HRESULT StreamSound::Stop() {
    HRESULT hr = S_OK;
    EnterCriticalSection(&m_csLock);
    if (m_dwState >= STREAM_FADEIN && m_dwState <= STREAM_FADEOUT) {
        const HRESULT hrStop = m_pDSBuffer ? m_pDSBuffer->Stop() : S_OK;
        if (FAILED(hrStop)) {
            // The buffer plays on: the stream stays in its state, so that it neither claims to be
            // stopped nor loses its place, and a later Stop (or the fade-out's next Update) tries
            // again.
            hr = ReportError("Stop", hrStop);
        } else {
            m_dwState = STREAM_STOPPED;
            hr = Rewind();
        }
    } else if (m_dwState == STREAM_PAUSED) {
        m_dwState = STREAM_STOPPED;
        hr = Rewind();
    }
    LeaveCriticalSection(&m_csLock);
    return hr;
}

HRESULT StreamSound::Pause() {
    if (!m_pDSBuffer || !m_pSource) return CO_E_NOTINITIALIZED;
    EnterCriticalSection(&m_csLock);
    HRESULT hr = S_OK;
    if (m_dwState == STREAM_PLAYING || m_dwState == STREAM_FADEIN || m_dwState == STREAM_FADEOUT) {
        const HRESULT hrStop = m_pDSBuffer->Stop();
        if (FAILED(hrStop)) {
            // Still playing: not paused.
            hr = ReportError("Stop", hrStop);
        } else {
            m_dwPendingState = m_dwState;
            m_dwState = STREAM_PAUSED;
        }
    }
    LeaveCriticalSection(&m_csLock);
    return hr;
}

void StreamSound::FadeOut(int nFrames) {
    const float fLength = static_cast<float>(nFrames);
    EnterCriticalSection(&m_csLock);
    // While paused the same rules apply to the state that the resume enters.
    const bool bPaused = m_dwState == STREAM_PAUSED;
    DWORD& dwState = bPaused ? m_dwPendingState : m_dwState;
    if (dwState == STREAM_PLAYING) {
        m_fFadeElapsed = 0.0f;
        m_fFadeLength = fLength;
        dwState = STREAM_FADEOUT;
    } else if (dwState == STREAM_FADEIN) {
        // Start the fade-out at the level the fade-in has reached. A fade-in of no length is done.
        float fReached =
            m_fFadeLength > 0.0f
                ? static_cast<float>(static_cast<double>(m_fFadeElapsed) / static_cast<double>(m_fFadeLength))
                : 1.0f;
        if (fReached > 1.0f) fReached = 1.0f;
        m_fFadeLength = fLength;
        m_fFadeElapsed = static_cast<float>(static_cast<double>(fLength) -
                                            static_cast<double>(fReached) * static_cast<double>(fLength));
        dwState = STREAM_FADEOUT;
    }
    LeaveCriticalSection(&m_csLock);
}

void StreamSound::SetVolume(LONG lVolume, float fRampFrames) {
    if (fRampFrames != 0.0f) {
        // The ramp members belong to the application thread: no lock.
        m_fRampLength = fRampFrames;
        m_fRampElapsed = 0.0f;
        m_lRampStartVolume = m_lVolume;
        m_lRampTargetVolume = lVolume;
        return;
    }
    EnterCriticalSection(&m_csLock);
    m_lVolume = lVolume;
    if (m_dwState != STREAM_FADEIN && m_dwState != STREAM_FADEOUT && m_dwState != STREAM_STOPPED &&
        m_pDSBuffer)
        m_pDSBuffer->SetVolume(lVolume);
    LeaveCriticalSection(&m_csLock);
}

void StreamSound::SetLoop(BOOL bLoop) {
    EnterCriticalSection(&m_csLock);
    m_bLoop = bLoop;
    LeaveCriticalSection(&m_csLock);
}

void StreamSound::Update(float fFrames) {
    // Taken before the fades: a fade-out's Stop in this pass does not hide an end the worker found.
    const BOOL bEnded = m_bEndPending.exchange(FALSE);
    UpdateFades(fFrames);
    if (bEnded && m_pfnEndCallback) m_pfnEndCallback(this, m_pEndContext);
}

void StreamSound::UpdateFades(float fFrames) {
    bool bRampStepped = false;
    if (m_fRampLength > 0.0f) {
        m_fRampElapsed += fFrames;
        if (!(m_fRampElapsed < m_fRampLength)) {
            m_lVolume = m_lRampTargetVolume;
            m_fRampLength = 0.0f;
            m_fRampElapsed = 0.0f;
        } else {
            m_lVolume = RampVolume(m_fRampElapsed, m_fRampLength, m_lRampStartVolume, m_lRampTargetVolume);
        }
        bRampStepped = true;
    }

    EnterCriticalSection(&m_csLock);
    if (m_dwState == STREAM_FADEIN) {
        float fElapsed = fFrames + m_fFadeElapsed;
        if (fElapsed > m_fFadeLength) {
            m_dwState = STREAM_PLAYING;
            fElapsed = m_fFadeLength;
        }
        m_fFadeElapsed = fElapsed;
        m_pDSBuffer->SetVolume(FadeInVolume(fElapsed, m_fFadeLength, m_lVolume));
        LeaveCriticalSection(&m_csLock);
    } else if (m_dwState == STREAM_FADEOUT) {
        const float fElapsed = fFrames + m_fFadeElapsed;
        if (!(fElapsed < m_fFadeLength)) {
            LeaveCriticalSection(&m_csLock);
            Stop();
            return;
        }
        m_fFadeElapsed = fElapsed;
        const LONG lFaded = FadeOutVolume(fElapsed, m_fFadeLength, m_lVolume);
        m_pDSBuffer->SetVolume(lFaded);
        LeaveCriticalSection(&m_csLock);
        if (lFaded == DSBVOLUME_MIN) Stop();
    } else {
        if (bRampStepped && m_pDSBuffer) m_pDSBuffer->SetVolume(m_lVolume);
        LeaveCriticalSection(&m_csLock);
    }
}
