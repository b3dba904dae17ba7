// StaticSound: a wave file held whole in one DirectSound buffer and played through a fixed pool of
// voices (the buffer and its duplicates), with stop fades, volume ramps and voice stealing.
#pragma once

#include "platform/bexaro_export.h"
#include "soundlib/audio_output.h"
#include "soundlib/device.h"

class BEXARO_API WaveReader;

// Voice states.
#define VOICE_IDLE 0
#define VOICE_PLAYING 1
#define VOICE_STOPPING 2

// Bits of StaticSound::m_dwFlags.
#define STATIC_FLAG_OVERLAP 0x00000001

// Volume toward which a stop fade runs; the fade stops the buffer before reaching it.
#define STATIC_STOP_FADE_FLOOR (-9600)
// Default stop-fade length in frames.
#define STATIC_DEFAULT_STOP_FADE 2.0f
// Restore attempts are this far apart (ms), at most this many waits before giving up.
#define STATIC_RESTORE_WAIT_MS 10
#define STATIC_RESTORE_MAX_WAITS 50

// The two links of a list node; a list head is just this pair, so heads and voices link to each other.
struct VoiceLink {
    VoiceLink* pNext;
    VoiceLink* pPrev;
};

// One voice of the pool: its buffer and the values recorded by Play and the setters.
struct Voice : VoiceLink {
    IDirectSoundBuffer* pDSBuffer;  // one reference held
    LONG lVolume;
    LONG lPan;
    DWORD dwFrequency;  // 0xFFFFFFFF when Play left the buffer's frequency alone
    DWORD dwState;      // VOICE_IDLE, VOICE_PLAYING or VOICE_STOPPING
    float fFadeElapsed;
    LONG lRampStartVolume;
    LONG lRampTargetVolume;
    float fRampElapsed;
    float fRampLength;  // 0: no ramp
    DWORD dwIndex;      // position in m_pVoices
};

// Not meant to be deleted through SoundObject: the destructor is not virtual.
class BEXARO_API StaticSound : public SoundObject {
public:
    StaticSound(SoundDevice* pDevice, const char* pszFileName, DWORD dwVoices);
    ~StaticSound();

    // Virtual operations, in this order.
    // Runs ramps and stop fades and returns finished voices to the free list; once per main-loop pass.
    void Update(float fFrames) override;
    // Stops what plays (unless overlap is on), takes the longest-idle voice or steals the one started
    // longest ago, restores and refills a lost buffer, and plays. dwFrequency 0xFFFFFFFF: unchanged.
    virtual HRESULT Play(DWORD dwPriority, DWORD dwFlags, LONG lVolume, DWORD dwFrequency, LONG lPan,
                         DWORD dwReserved);
    // nIndex in 0..m_dwVoices-1 addresses that voice; any other value addresses every voice (setters)
    // or fails with E_FAIL (getters). An idle voice records the value only.
    virtual HRESULT SetVolume(int nIndex, LONG lVolume, float fRampFrames);
    virtual HRESULT SetFrequency(int nIndex, DWORD dwFrequency);
    virtual HRESULT SetPan(int nIndex, LONG lPan);
    virtual HRESULT GetVolume(int nIndex, LONG* plVolume);
    virtual HRESULT GetFrequency(int nIndex, DWORD* pdwFrequency);
    virtual HRESULT GetPan(int nIndex, LONG* plPan);
    virtual HRESULT Stop();
    virtual HRESULT Rewind();
    virtual HRESULT FillBufferWithSound(IDirectSoundBuffer* pDSB);
    virtual BOOL IsPlaying();

    // Opens the file, makes the buffer and one duplicate per further voice, fills them once.
    HRESULT Load();
    // Restores a lost buffer, retrying every STATIC_RESTORE_WAIT_MS; gives up with DSERR_BUFFERLOST
    // after STATIC_RESTORE_MAX_WAITS waits. S_FALSE when the buffer was not lost.
    HRESULT RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored);
    // Releases every voice's buffer; voices in use go back to the free list, idle.
    void ReleaseVoiceBuffers();
    void SetStopFade(float fFrames);
    void SetOverlap(DWORD bOverlap);

    // Null when nothing is loaded or no voice exists.
    Voice* AcquireVoice();
    // Marks the voice idle and joins its neighbours; its own links are left as they were.
    void UnlinkVoice(Voice* pVoice);

    StaticSound(const StaticSound&) = delete;
    StaticSound& operator=(const StaticSound&) = delete;

protected:
    // Invariant kept by the mending of failed loads and by ReleaseVoiceBuffers: every voice in the play
    // list has a buffer.
    static void LinkFront(VoiceLink* pHead, Voice* pVoice);
    static Voice* AsVoice(VoiceLink* pLink) { return static_cast<Voice*>(pLink); }
    bool IsVoiceIndex(int nIndex) const { return nIndex >= 0 && static_cast<DWORD>(nIndex) < m_dwVoices; }
    // Releases and clears every voice's buffer; voice states and lists are left as they are.
    void ReleaseBuffers();
    void FreeVoicesWithoutBuffer();
    void UpdateVoice(Voice* pVoice, float fFrames);

    SoundDevice* m_pDevice;
    VoiceLink* m_pPlayList;  // always &m_PlayHead
    VoiceLink* m_pFreeList;  // always &m_FreeHead
    VoiceLink m_PlayHead;    // voices in use, most recently started at the front
    VoiceLink m_FreeHead;    // idle voices, taken from the back
    DWORD m_dwVoices;        // 0 when the pool was refused (count 0 or no memory)
    DWORD m_dwBufferSize;
    WaveReader* m_pWaveReader;
    char* m_pszFilePath;  // null only when the constructor ran out of memory
    Voice* m_pVoices;
    DWORD m_dwFlags;
    float m_fStopFadeLength;
    float m_fStopFadeRate;
};
