// The one probe of a StreamSound's inside for the tests (a friend of the class): reads and drives its
// members, those the worker also touches under the stream's lock.
#pragma once

#include "platform/kernel/kernel.h"
#include "soundlib/stream_sound.h"

struct StreamSoundProbe {
    explicit StreamSoundProbe(StreamSound* p) : s(p) {}

    template <typename F>
    auto Locked(F f) {
        EnterCriticalSection(&s->m_csLock);
        auto v = f();
        LeaveCriticalSection(&s->m_csLock);
        return v;
    }
    DWORD State() {
        return Locked([this] { return s->m_dwState; });
    }
    DWORD PlayedBytes() {
        return Locked([this] { return s->m_dwPlayedBytes; });
    }
    DWORD NextWriteOffset() {
        return Locked([this] { return s->m_dwNextWriteOffset; });
    }
    BOOL FillSilence() {
        return Locked([this] { return s->m_bFillSilence; });
    }
    void SetPlayedBytes(DWORD dw) {
        Locked([&] { return s->m_dwPlayedBytes = dw; });
    }
    // Members of the application thread or fixed once Create has run.
    DWORD PendingState() const { return s->m_dwPendingState; }
    DWORD NotifySize() const { return s->m_dwNotifySize; }
    DWORD BufferSize() const { return s->m_dwBufferSize; }
    LONG Volume() const { return s->m_lVolume; }
    float FadeElapsed() const { return s->m_fFadeElapsed; }
    float FadeLength() const { return s->m_fFadeLength; }
    float RampLength() const { return s->m_fRampLength; }
    const char* Path() const { return s->m_pszFilePath; }
    HANDLE Thread() const { return s->m_hThread; }
    HANDLE NotifyEvent(int i) const { return s->m_hNotifyEvent[i]; }
    IDirectSoundBuffer* Buffer() const { return s->m_pDSBuffer; }
    bool HasReader() const { return s->m_pSource != nullptr; }
    bool Quitting() const { return s->m_bQuit; }
    bool ThreadRunning() const { return s->m_bThreadRunning; }
    CRITICAL_SECTION* Lock() const { return &s->m_csLock; }

    // What the stream last wrote to its buffer's volume (1 while it has no buffer).
    LONG BufferVolume() {
        return Locked([this] {
            LONG lVolume = 1;
            if (s->m_pDSBuffer) s->m_pDSBuffer->GetVolume(&lVolume);
            return lVolume;
        });
    }

    StreamSound* s;
};
