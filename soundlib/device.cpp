// SoundDevice and SoundObject: the DirectSound object, the primary format, the base directory and
// the registry ring of live sounds.
#include "soundlib/device.h"

#include <cstring>

#include "platform/debug/debug_report.h"
#include "platform/kernel/kernel.h"
#include "soundlib/clock.h"

namespace {

// The texts print the code with %x: it goes as the unsigned int that takes (HRESULT is a long on Windows).
HRESULT ReportError(const char* text, HRESULT hr) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text, static_cast<unsigned int>(hr)) == 1) CrtDbgBreak();
    return hr;
}

// A fixed text, shown alone through the format "%s".
void ReportText(const char* text) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", text) == 1) CrtDbgBreak();
}

}  // namespace

void SoundObject::Update(float frames) {}

SoundDevice::SoundDevice(int nChannels, int nSamplesPerSec, int nBitsPerSample)
    : m_pDS(nullptr),
      m_nChannels(nChannels),
      m_nSamplesPerSec(nSamplesPerSec),
      m_nBitsPerSample(nBitsPerSample),
      m_szBaseDirectory{},
      m_pSentinel(&m_Sentinel),
      m_pClock(nullptr) {
    m_Sentinel.m_pNext = &m_Sentinel;
    m_Sentinel.m_pPrev = &m_Sentinel;
    m_pClock = new FrameClock;
    m_pClock->Reset();
    InitBaseDirectory();
}

SoundDevice::~SoundDevice() {
    // Sounds belong to their owners and must go before the device. One still linked is told of and
    // left linked to itself only, so that its own RemoveObject later touches nothing of ours.
    while (m_pSentinel->m_pNext != m_pSentinel) {
        SoundObject* pObject = m_pSentinel->m_pNext;
        RemoveObject(pObject);
        pObject->m_pNext = pObject;
        pObject->m_pPrev = pObject;
        // "SoundDeviceの破棄時に登録されたままのサウンドを外しました"
        ReportText(
            "SoundDevice\x82\xcc\x94\x6a\x8a\xfc\x8e\x9e\x82\xc9\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xbd"
            "\x82\xdc\x82\xdc\x82\xcc\x83\x54\x83\x45\x83\x93\x83\x68\x82\xf0\x8a\x4f\x82\xb5\x82\xdc"
            "\x82\xb5\x82\xbd");
    }
    delete m_pClock;
    m_pClock = nullptr;
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
}

void SoundDevice::InitBaseDirectory() {
    const char* pszCommandLine = GetCommandLineA();
    if (pszCommandLine == nullptr) pszCommandLine = "";
    // A longer command line is cut short to the field.
    strncpy(m_szBaseDirectory, pszCommandLine, sizeof(m_szBaseDirectory) - 1);
    m_szBaseDirectory[sizeof(m_szBaseDirectory) - 1] = '\0';
    if (m_szBaseDirectory[0] == '"')
        memmove(m_szBaseDirectory, m_szBaseDirectory + 1, strlen(m_szBaseDirectory + 1) + 1);
    // The last backslash of the whole line, arguments included; the closing quote is not looked for.
    char* pszLastBackslash = strrchr(m_szBaseDirectory, '\\');
    if (pszLastBackslash)
        *pszLastBackslash = '\0';
    else
        m_szBaseDirectory[0] = '\0';
}

HRESULT SoundDevice::Initialize(HWND hwnd, DWORD dwLevel) {
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
    HRESULT hr = DirectSoundCreate8(nullptr, &m_pDS, nullptr);
    if (FAILED(hr)) {
        m_pDS = nullptr;  // whatever the failed call left there is not ours
        // "DirectSoundCreate8に失敗 0x%x"
        return ReportError("DirectSoundCreate8\x82\xc9\x8e\xb8\x94\x73 0x%x", hr);
    }
    hr = m_pDS->SetCooperativeLevel(hwnd, dwLevel);
    if (FAILED(hr)) {
        // "SetCooperativeLevel失敗 0x%x"
        return ReportError("SetCooperativeLevel\x8e\xb8\x94\x73 0x%x", hr);
    }
    return SetPrimaryBufferFormat();
}

HRESULT SoundDevice::SetPrimaryBufferFormat() {
    if (m_pDS == nullptr) return CO_E_NOTINITIALIZED;

    DSBUFFERDESC dsbd;
    memset(&dsbd, 0, sizeof(dsbd));
    dsbd.dwSize = sizeof(DSBUFFERDESC);
    dsbd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    dsbd.dwBufferBytes = 0;
    dsbd.lpwfxFormat = nullptr;
    IDirectSoundBuffer* pDSBPrimary = nullptr;
    HRESULT hr = m_pDS->CreateSoundBuffer(&dsbd, &pDSBPrimary, nullptr);
    if (FAILED(hr)) {
        // "CreateSoundBufferに失敗 0x%x"
        return ReportError("CreateSoundBuffer\x82\xc9\x8e\xb8\x94\x73 0x%x", hr);
    }

    WAVEFORMATEX wfx;
    memset(&wfx, 0, sizeof(wfx));
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(m_nChannels);
    wfx.nSamplesPerSec = static_cast<DWORD>(m_nSamplesPerSec);
    wfx.wBitsPerSample = static_cast<WORD>(m_nBitsPerSample);
    wfx.nBlockAlign = static_cast<WORD>(static_cast<DWORD>(wfx.wBitsPerSample / 8) * wfx.nChannels);
    wfx.nAvgBytesPerSec = static_cast<DWORD>(wfx.nBlockAlign) * wfx.nSamplesPerSec;
    wfx.cbSize = 0;
    hr = pDSBPrimary->SetFormat(&wfx);
    if (FAILED(hr)) {
        // "SetFormatに失敗"
        ReportText("SetFormat\x82\xc9\x8e\xb8\x94\x73");
        pDSBPrimary->Release();
        return hr;
    }
    pDSBPrimary->Release();
    return S_OK;
}

IDirectSound8* SoundDevice::AcquireDirectSound() {
    if (m_pDS == nullptr) return nullptr;  // before a successful Initialize there is nothing to lend
    m_pDS->AddRef();
    return m_pDS;
}

const char* SoundDevice::GetBaseDirectory() const { return m_szBaseDirectory; }

void SoundDevice::AddObject(SoundObject* obj) {
    if (obj == nullptr) return;
    obj->m_pNext = m_pSentinel;
    obj->m_pPrev = m_pSentinel->m_pPrev;
    m_pSentinel->m_pPrev->m_pNext = obj;
    m_pSentinel->m_pPrev = obj;
}

void SoundDevice::RemoveObject(SoundObject* obj) {
    if (obj == nullptr || obj->m_pPrev == nullptr || obj->m_pNext == nullptr) return;  // never linked
    obj->m_pPrev->m_pNext = obj->m_pNext;
    obj->m_pNext->m_pPrev = obj->m_pPrev;
}

void SoundDevice::Update() {
    float frames = m_pClock->Tick();
    if (frames > 2.0f) frames = 2.0f;
    // The successor is read after the call: a sound that unlinks itself keeps its links.
    for (SoundObject* pNode = m_pSentinel->m_pNext; pNode != m_pSentinel; pNode = pNode->m_pNext)
        pNode->Update(frames);
}
