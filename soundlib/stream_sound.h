// StreamSound: a wave file of any length streamed through a ring of 16 segments in one DirectSound
// buffer, refilled by a worker thread at each segment's notification, with a playback state machine
// (fade-in, fade-out, pause and resume, volume ramps).
#pragma once

#include <atomic>

#include "platform/bexaro_export.h"
#include "platform/kernel/kernel.h"
#include "platform/win32.h"
#include "soundlib/audio_output.h"
#include "soundlib/device.h"

class BEXARO_API WaveReader;

// Playback states. Compared as numbers and in ranges (1 to 5, 2 to 4), so the values are fixed.
#define STREAM_NONE 0
#define STREAM_READY 1
#define STREAM_FADEIN 2
#define STREAM_PLAYING 3
#define STREAM_FADEOUT 4
#define STREAM_STOPPED 5
#define STREAM_PAUSED 10

// Segments of the ring, each with one notification event.
#define STREAM_NOTIFY_COUNT 16

class BEXARO_API StreamSound : public SoundObject {
public:
    StreamSound(SoundDevice* pDevice, const char* pszFileName);
    StreamSound(const StreamSound&) = delete;
    StreamSound& operator=(const StreamSound&) = delete;

    // Virtual operations in slot order: Update, the destructor, Play, Stop, FadeOut, SetVolume,
    // Pause, SetLoop, ThreadProc.
    void Update(float fFrames) override;
    virtual ~StreamSound();
    // Starts from the beginning of the data, or resumes a paused stream. dwFrequency 0xFFFFFFFF
    // leaves the buffer's frequency alone; nFadeInFrames 0 starts at lVolume.
    // A resume starts at the played total, reduced modulo the data size (in whole blocks) when
    // looping. Without looping, a total that has reached the data size leaves the stream paused,
    // nothing played, and Play returns S_FALSE. As the total keeps growing while the stream loops,
    // this holds too after SetLoop(FALSE) on a stream that has looped: a Pause during its last pass
    // cannot be resumed, and the stream stays paused until Stop, after which Play starts it from the
    // beginning. This is intended; do not mend it.
    // The total is a DWORD and wraps at 2^32 (after about 6.8 hours of 44.1 kHz 16-bit stereo);
    // after that a looping resume lands 2^32 mod the data size away from where playback had got to,
    // and one without looping resumes near the start instead of staying paused. Once the data has
    // wrapped, the end of the data (HandleNotification) counts the bytes still to be heard and does
    // not depend on the total; before that the end is the total reaching the data size.
    virtual HRESULT Play(DWORD dwPriority, DWORD dwFlags, LONG lVolume, DWORD dwFrequency, LONG lPan,
                         int nFadeInFrames);
    virtual HRESULT Stop();
    virtual void FadeOut(int nFrames);
    // fRampFrames 0.0 sets the volume at once; otherwise Update moves it there over that many frames.
    virtual void SetVolume(LONG lVolume, float fRampFrames);
    virtual HRESULT Pause();
    virtual void SetLoop(BOOL bLoop);
    // The worker loop: one refill per notification until the stop event and m_bQuit end it.
    virtual void ThreadProc();

    // Opens the file, sizes and creates the buffer, the events and the worker. Called once.
    HRESULT Create();

    // For a program that follows the playback (non-virtual: the virtual table stays as above).
    // The playback state, STREAM_NONE to STREAM_PAUSED; the worker sets STREAM_STOPPED when the data
    // has been heard to its end or a refill fails. Takes m_csLock.
    DWORD GetState();
    // Bytes of data heard since the stream last started from the beginning, as measured by the play
    // cursor at each refill (so it moves one segment, 3/16 second, at a time and never runs ahead of
    // what was heard). While looping it keeps growing past the data size (it wraps at 2^32): take it
    // modulo the whole-block data size for the position in the file. Takes m_csLock.
    DWORD GetPlayedBytes();

protected:
    HRESULT CreateStreamBuffer();
    HRESULT SetupNotifications();
    static DWORD WINAPI ThreadEntry(LPVOID pParam);
    // Refills the next segment of the ring, adds the cursor's advance to the played total (which
    // keeps growing while looping) and stops the stream once the data has ended and been heard. The
    // caller holds m_csLock.
    HRESULT HandleNotification();
    // Fills the whole ring from the data position m_dwPlayedBytes (which its callers keep within
    // the data). A rewind or seek that fails is left to the reader's report: the reader then stands
    // at a data position and the fill reads on from there. The caller holds m_csLock (or no worker
    // runs yet).
    HRESULT FillBufferWithSound(IDirectSoundBuffer* pDSB);
    // S_OK when the buffer was lost and is restored, S_FALSE when it was not lost. Gives up with
    // DSERR_BUFFERLOST after half a second. Clears the played total: the caller holds m_csLock.
    HRESULT RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored);
    // Clears the ring counters and pending notifications and rewinds file and buffer. The caller
    // holds m_csLock.
    HRESULT Rewind();

    SoundDevice* m_pDevice;
    DWORD m_dwBufferSize;
    WaveReader* m_pWaveReader;
    char* m_pszFilePath;
    HANDLE m_hNotifyEvent[STREAM_NOTIFY_COUNT];
    HANDLE m_hStopEvent;
    DWORD m_dwThreadId;
    HANDLE m_hThread;
    IDirectSoundBuffer* m_pDSBuffer;
    LONG m_lVolume;
    DWORD m_dwFrequency;
    LONG m_lPan;
    BOOL m_bLoop;
    std::atomic<BOOL> m_bQuit;
    std::atomic<BOOL> m_bThreadRunning;
    DWORD m_dwNotifyCount;
    DWORD m_dwNotifySize;
    DWORD m_dwBufferSeconds;
    DWORD m_dwLastPlayPos;
    DWORD m_dwPlayedBytes;
    DWORD m_dwNextWriteOffset;
    BOOL m_bFillSilence;
    DWORD m_dwState;
    DWORD m_dwPendingState;
    float m_fFadeElapsed;
    float m_fFadeLength;
    LONG m_lRampStartVolume;
    LONG m_lRampTargetVolume;
    float m_fRampElapsed;
    float m_fRampLength;
    CRITICAL_SECTION m_csLock;
    // The end rule counts the current pass only, apart from the played total, which is already past
    // the data size once the file has wrapped. All three are guarded by m_csLock.
    // The file has wrapped to the start of its data since the last rewind or restore.
    BOOL m_bDataWrapped;
    // The data has ended after a wrap: m_dwEndAheadBytes counts the bytes still to be heard before
    // its end, from the cursor of the last refill; the stream stops when it reaches 0.
    BOOL m_bEndAheadCounted;
    DWORD m_dwEndAheadBytes;

private:
    // Tests read and drive the ring state through this accessor.
    friend struct StreamSoundProbe;

    // Data bytes that one pass of the file plays: the data size rounded down to whole blocks.
    DWORD LoopSize() const;
    BYTE SilenceByte() const;
    // Fills pb[0, dwSize) from the file's current position, wrapping at the end of the data when
    // looping and padding with silence otherwise. *pbEnded: the data ended without a wrap (or gave
    // nothing after one); *pbWrapped: the file was rewound; *pdwData: bytes of data before the
    // padding. The caller holds m_csLock.
    HRESULT ReadSegmentLocked(BYTE* pb, DWORD dwSize, BOOL* pbEnded, BOOL* pbWrapped, DWORD* pdwData);
    // Ends Create after a failure: closes the events and deletes the reader.
    void CleanUpCreate();
};
