/// @file
/// StreamSound: a wave file of any length streamed through a ring of 16 segments in one DirectSound
/// buffer, refilled by a worker thread at each segment's notification, with a playback state machine
/// (fade-in, fade-out, pause and resume, volume ramps).
#pragma once

#include "platform/win32.h"

#include <atomic>

#include "platform/bexaro_export.h"
#include "platform/kernel/kernel.h"
#include "soundlib/audio_output.h"
#include "soundlib/device.h"
#include "soundlib/sound_source.h"
#include "soundlib/sound_units.h"

class WaveReader;

/// @name Playback states (StreamSound::GetState)
/// Compared as numbers and in ranges (1 to 5, 2 to 4), so the values are fixed.
/// @{
#define STREAM_NONE 0     ///< no playable buffer: before Create, or Create failed
#define STREAM_READY 1    ///< created and filled, never played
#define STREAM_FADEIN 2   ///< playing while the volume rises from silence
#define STREAM_PLAYING 3  ///< playing at the set volume
#define STREAM_FADEOUT 4  ///< playing while the volume falls to silence; stops at its end
/// stopped: by Stop, at the end of a fade-out, at the end of the data (no looping), or by a failed refill
#define STREAM_STOPPED 5
#define STREAM_PAUSED 10  ///< paused by Pause; Play resumes it
/// @}

/// Segments of the ring, each with one notification event.
#define STREAM_NOTIFY_COUNT 16
/// Jumps of the data (a loop's wrap, the end of the data) that a stream remembers ahead of what is
/// heard, to tell the position heard (StreamSound::GetPositionFrames).
#define STREAM_JUMP_COUNT 64

/// A wave file of any length, streamed from disk and played with fades, pause and looping.
///
/// The stream plays through one DirectSound buffer of about three seconds, a ring of 16 segments of
/// 3/16 second each. Its worker thread refills a segment with the data that follows in the file each
/// time playback has passed it, so the file is read about 2.8 seconds ahead of what is heard. At the
/// end of the data the stream wraps to the start of the data when looping (SetLoop), or pads with
/// silence and stops (#STREAM_STOPPED) once the last data has been heard, up to 3/16 second later.
/// A file that holds less data than its header declares is played to its last byte and ends there
/// in the same way, after the reader's report ("mmioinfo.pchNext", then "Read").
///
/// On top runs a playback state machine (GetState): Play starts from the beginning, optionally with
/// a fade-in, or resumes after Pause; FadeOut fades to silence and stops; Stop stops and rewinds;
/// SetVolume changes the volume at once or over a ramp. Update, called by the device once per pass,
/// moves the fades and ramps. The stream's files must be PCM (or another format the output plays),
/// with data of at least one block. A file of 3 to 8 channels is mixed down to the output's pair by
/// the output (centre and surrounds at -3 dB, the low-frequency channel left out); a rate or
/// frequency other than the output's is resampled by it with a band-limited filter.
///
/// **Units.** Volumes in hundredths of a decibel: 0 full, -10000 (`DSBVOLUME_MIN`) silence. Pans
/// from -10000 (left only) to 10000 (right only), attenuating the other channel by as many hundredths
/// of a decibel. Frequencies in Hz. Fade lengths in whole frames of 1/60 second (`int`), ramp lengths
/// in frames as `float`. Fades and ramps are linear in decibels.
///
/// **Threads.** Call every operation, Create and the destructor included, on the device's thread,
/// the one that calls SoundDevice::Update. The stream's own worker thread refills the ring; a lock
/// (#m_csLock) guards the ring, the reader and the state against it, so an operation may wait for
/// one segment's read. The worker writes the trace lines "Notify:%d" and "Progress:%x total %x" at
/// every segment (see @ref reports) and may set the state to #STREAM_STOPPED at any time.
///
/// **Lifetime.** Create it with `new` (or as a local) after the device's Initialize succeeded, and
/// destroy it before the device; the destructor is virtual. It owns its reader, file path, buffer,
/// events, worker and lock; the destructor stops and joins the worker and releases them all.
class BEXARO_API StreamSound : public SoundObject {
public:
    /// Builds the stream (#STREAM_NONE) and registers it with the device (last step). Does not open
    /// the file: Create does.
    /// @param pDevice the device; it must outlive the stream.
    /// @param pszFileName the file, relative to the device's base directory (the executable's
    ///        folder), with backslashes between folders: `"sound\\teststream.wav"`; or an absolute
    ///        path, taken as it is, as StaticSound's constructor says.
    StreamSound(SoundDevice* pDevice, const char* pszFileName);
    /// Builds a stream of a file held in memory, of any format the decoder reads (wave files
    /// included; see OpenSoundSourceFromMemory). The caller keeps the `cbData` bytes at `pData` alive
    /// and unchanged until the stream is destroyed. Where the library has no decoder (Windows) Create
    /// returns `E_NOTIMPL`.
    StreamSound(SoundDevice* pDevice, const void* pData, size_t cbData);
    /// Builds a stream of a file that the program's own callbacks read (a file in a pack or an
    /// archive); the callbacks are copied. They run on the device's thread in Create and Play, and
    /// on the stream's worker thread for every refill, under the stream's lock: they must not call
    /// the library (SoundFileCallbacks).
    StreamSound(SoundDevice* pDevice, const SoundFileCallbacks& callbacks);
    StreamSound(const StreamSound&) = delete;             ///< Not copyable: it owns a thread and a buffer.
    StreamSound& operator=(const StreamSound&) = delete;  ///< Not copyable.

    // Virtual operations in slot order: Update, the destructor, Play, Stop, FadeOut, SetVolume,
    // Pause, SetLoop, ThreadProc.

    /// Moves the volume ramp and the fade-in or fade-out; at the end of a fade-out, stops the stream
    /// (as Stop). The device calls it once per SoundDevice::Update; a program does not.
    /// @param fFrames the frames elapsed since the previous Update.
    void Update(float fFrames) override;
    /// Stops and joins the worker, then releases the buffer, the events, the lock and the reader
    /// (closing the file) and unregisters the stream. Waits for a refill in progress to finish.
    virtual ~StreamSound();
    /// Starts the stream from the beginning of the data, or resumes a paused one. `Play()` starts it
    /// at full volume, at the file's rate, centred, without a fade-in;
    /// `Play(0, 0, VolumeFromDecibels(-1.0), SOUND_FREQUENCY_UNCHANGED, 0, FramesFromSeconds(3.0))`
    /// rises to -1 dB over 3 seconds.
    ///
    /// From any state but #STREAM_PAUSED (and #STREAM_NONE): rewinds, fills the ring from the start of
    /// the data and plays, at `lVolume` or rising to it over `nFadeInFrames`; a running ramp is
    /// cancelled. From #STREAM_PAUSED: resumes in the state it was paused in (fade included), from
    /// about where it was (up to 3/16 second heard before the pause is heard again), keeping the
    /// volume, pan, frequency and fade it had; of the arguments only `dwPriority` and `dwFlags` count.
    /// @param dwPriority DirectSound's play priority; pass 0.
    /// @param dwFlags pass 0 (the ring always plays looping; the data loops only with SetLoop).
    /// @param lVolume hundredths of a decibel: 0 full, -10000 silence.
    /// @param dwFrequency the rate in Hz; 0xFFFFFFFF leaves the buffer's frequency alone.
    /// @param lPan -10000 (left) to 10000 (right), 0 centred.
    /// @param nFadeInFrames 0 starts at `lVolume`; else the fade-in's length in frames (180 = 3 s),
    ///        from silence.
    /// @return `S_OK`; `S_FALSE` when a paused stream without looping had already been heard to its
    ///         end (it stays paused until Stop, after which Play starts it from the beginning);
    ///         `E_FAIL` when Create has not succeeded (reported as "No Sound Buffer", or
    ///         "サウンドバッファが再生可能になっていません。"); the code of a failed restore of a lost buffer
    ///         or of its refill (reported as "RestoreBuffer" or "FillBufferWithSound"); or the buffer's
    ///         `Play` code, unreported. On failure the state does not change.
    //
    // A resume starts at the data byte the played total stands for, in whole blocks: the jumps of
    // the data as the ring held it (each loop's wrap) take it there, so a looping one resumes at
    // the total modulo the data size, or in a loop region at intro + (total - intro) mod region,
    // and one seeked while paused at the frame seeked to. Without looping, a total that has reached the data
    // size leaves the stream paused, nothing played, and Play returns S_FALSE. As the total keeps growing
    // while the stream loops, this holds too after SetLoop(FALSE) on a stream that has looped: a Pause during
    // its last pass cannot be resumed, and the stream stays paused until Stop, after which Play starts it
    // from the beginning. This is intended; do not mend it. The total is a DWORD and wraps at 2^32 (after
    // about 6.8 hours of 44.1 kHz 16-bit stereo); the jumps compare totals by their distance, so a looping
    // resume still lands where playback had got to, but one without looping resumes near the start instead of
    // staying paused. Once the data has wrapped, the end of the data (HandleNotification) counts the bytes
    // still to be heard and does not depend on the total; before that the end is the total reaching the data
    // size.
    virtual HRESULT Play(DWORD dwPriority = 0, DWORD dwFlags = 0, LONG lVolume = SOUND_VOLUME_FULL,
                         DWORD dwFrequency = SOUND_FREQUENCY_UNCHANGED, LONG lPan = 0, int nFadeInFrames = 0);
    /// Stops a playing, fading or paused stream at once and rewinds it (#STREAM_STOPPED); the next
    /// Play starts from the beginning. In any other state it does nothing.
    /// @return `S_OK`, or the rewind's code: that of the buffer's `SetCurrentPosition`, or of a
    ///         failed restore of a lost buffer ("RestoreBuffer" or "FillBufferWithSound", reported).
    ///         When the buffer will not stop, its code, reported as "Stop": the stream then stays in
    ///         its state, still playing and not rewound, and a later Stop tries again.
    virtual HRESULT Stop();
    /// Fades a playing stream out to silence over `nFrames` frames (180 = 3 s), then stops and
    /// rewinds it as Stop. During a fade-in the fade-out starts from the level reached; while paused
    /// it applies to the state the resume enters; a running fade-out goes on unchanged, and in any
    /// other state nothing happens. `FadeOut(0)` stops at the next Update.
    virtual void FadeOut(int nFrames);
    /// Sets the volume the stream plays at, in hundredths of a decibel.
    /// @param lVolume the new volume: 0 full, -10000 silence.
    /// @param fRampFrames 0.0 sets it at once (during a fade, the fade goes on toward the new volume;
    ///        when stopped, the next Play sets its own); otherwise Update moves the volume there over
    ///        that many frames (6.0 = 0.1 s), linear in decibels; a negative length never runs.
    ///        An immediate change does not cancel a running ramp.
    virtual void SetVolume(LONG lVolume, float fRampFrames);
    /// Pauses a playing or fading stream (#STREAM_PAUSED): the sound stops at once and the fade
    /// stands still; Play resumes. A second Pause, or a Pause in any other state, does nothing.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` when Create has not succeeded; when the buffer will not
    ///         stop, its code, reported as "Stop", and the stream plays on in its state.
    virtual HRESULT Pause();
    /// Switches looping: at the end of the data the refills wrap to its start (TRUE) or pad with
    /// silence, and the stream stops once the data has been heard (FALSE, the default). Takes effect
    /// at the next refill; once the refills have turned to silence, looping does not bring the data
    /// back.
    virtual void SetLoop(BOOL bLoop);
    /// The worker loop: one refill per notification until the stop event and #m_bQuit end it. It runs
    /// on the stream's worker thread, started by Create; a program does not call it.
    virtual void ThreadProc();

    /// Opens the file, sizes and creates the ring buffer, its notifications and events, fills the
    /// ring from the start of the data and starts the worker (#STREAM_READY). Call it once, on the
    /// device's thread, after the device's Initialize succeeded.
    /// @return `S_OK`; `Open`'s code after the report "Open" (a missing or malformed file); `E_FAIL`
    ///         for a file without data ("WAVE ファイルにデータがありません。") or with an unusable format
    ///         ("nBlockAlign", "m_dwNotifySize"), or when no event or thread can be made;
    ///         `CO_E_NOTINITIALIZED` when the device has no DirectSound object; the code of
    ///         `CreateSoundBuffer` ("CreateSoundBuffer 失敗 0x%x": `DSERR_BADFORMAT` for a format the
    ///         output cannot play); the code of a notification set-up that failed ("QueryInterface
    ///         失敗 0x%x" or "SetNotificationPositions"); `E_OUTOFMEMORY`; `E_UNEXPECTED` for a second
    ///         call ("Create").
    ///         After a failure the stream stays in #STREAM_NONE and Play fails.
    HRESULT Create();

    // For a program that follows the playback (non-virtual: the virtual table stays as above).

    /// The playback state, #STREAM_NONE to #STREAM_PAUSED. A stream played without looping is at its
    /// end when this is #STREAM_STOPPED: the worker sets it once the data has been heard, or when a
    /// refill fails. Takes #m_csLock.
    DWORD GetState();
    /// Bytes of data heard since the stream last started from the beginning, as measured by the play
    /// cursor at each refill: it moves one segment (3/16 second) at a time and never runs ahead of
    /// what was heard. Divide by the format's `nBlockAlign` × `nSamplesPerSec` for seconds. While looping it
    /// keeps growing past the data size (it wraps at 2^32): take it modulo the whole-block data size for the
    /// position in the file. Takes #m_csLock.
    DWORD GetPlayedBytes();

    // Music as games use it: length, position, seeking, an intro with a loop, and the end.

    /// The length of the data in frames (one frame is a sample of every channel, `nBlockAlign`
    /// bytes): the declared data size, or the data the file holds once a read has found it ending
    /// early. 0 before Create succeeds. Takes #m_csLock.
    DWORD GetDurationFrames();
    /// GetDurationFrames in seconds at the file's rate (SetFrequency does not change it).
    double GetDurationSeconds();
    /// The frame being heard, counted from the start of the data: the play cursor's frame in the
    /// data (following seeks, loops and the loop region) less what the audio output keeps queued
    /// ahead of the speakers (DirectSoundGetOutputDelay). Exact to the frame against the buffer's
    /// cursor, which moves a mixer period (512 frames, 11.6 ms at 44100 Hz) at a time; the output's
    /// queue is an estimate good to about a device period. While paused, the frame where the pause
    /// stopped the cursor; at the end of the data (#STREAM_STOPPED by the end), GetDurationFrames;
    /// after Stop or before the first Play, 0. Takes #m_csLock.
    DWORD GetPositionFrames();
    /// GetPositionFrames in seconds at the file's rate.
    double GetPositionSeconds();
    /// Moves a playing, fading or paused stream to a frame of the data: the played total becomes
    /// that frame's bytes and the ring is refilled from there, as a resume does; a playing stream
    /// goes on from the new frame at once (the jump starts as Play starts), its fade, volume and loop
    /// going on as they were; a paused one stays paused and resumes there. Takes #m_csLock.
    /// @param dwFrame the frame, below GetDurationFrames (a frame past the loop region's end plays on
    ///        to the end of the data, then loops into the region).
    /// @return `S_OK`; `S_FALSE`, doing nothing, in #STREAM_READY and #STREAM_STOPPED, where the next
    ///         Play starts from the beginning (use PlayFrom); `E_INVALIDARG` (unreported, nothing
    ///         changes) for a frame at or past the end; `CO_E_NOTINITIALIZED` before Create succeeds;
    ///         or the code of a failed restore of a lost buffer or of the buffer's `Play`, as Play.
    HRESULT SeekFrame(DWORD dwFrame);
    /// Starts the stream from a frame of the data, from any state Play starts from and from
    /// #STREAM_PAUSED too: as Play from the beginning (fade-in, volume, pan, frequency; a running
    /// ramp cancelled), with the played total starting at that frame.
    /// @param dwFrame the first frame to hear, below GetDurationFrames.
    /// @param lVolume hundredths of a decibel: 0 full, -10000 silence.
    /// @param dwFrequency the rate in Hz; 0xFFFFFFFF leaves the buffer's frequency alone.
    /// @param lPan -10000 (left) to 10000 (right), 0 centred.
    /// @param nFadeInFrames 0 starts at `lVolume`; else the fade-in's length in frames, from silence.
    /// @return as Play; `E_INVALIDARG` (unreported, nothing changes) for a frame at or past the end.
    HRESULT PlayFrom(DWORD dwFrame, LONG lVolume = SOUND_VOLUME_FULL,
                     DWORD dwFrequency = SOUND_FREQUENCY_UNCHANGED, LONG lPan = 0, int nFadeInFrames = 0);
    /// Sets the loop region: with looping on (SetLoop), the stream plays from its start (an intro),
    /// and each time it reaches `dwEndFrame` goes on at `dwStartFrame`, sample for sample without a
    /// seam, as the whole data loops without a region. With looping off, or once SetLoop(FALSE), it
    /// plays on past the region to the end of the data and ends there. `(0, 0)` loops the whole data
    /// again (the default). Takes effect at the next refill: what the ring holds (about 2.8 seconds
    /// ahead) plays as it was read. Takes #m_csLock.
    /// @param dwStartFrame the loop's first frame.
    /// @param dwEndFrame the frame after the loop's last; 0, or a frame past the end of the data, is
    ///        the end of the data.
    /// @return `S_OK`; `E_INVALIDARG` (unreported, nothing changes) when the start is not below the
    ///         end (or, for an end of 0, below GetDurationFrames); `CO_E_NOTINITIALIZED` before
    ///         Create succeeds.
    HRESULT SetLoopRegion(DWORD dwStartFrame, DWORD dwEndFrame);
    /// Sets what is called when the stream has stopped at the end of its data (without looping, the
    /// last data heard; not a Stop, a fade-out's end or a failed refill): see SoundEndCallback for
    /// the thread (the device's, in Update, never the worker) and what it may do. A Play or PlayFrom
    /// before the next Update drops the call. Null for none (the default).
    /// @param pfnCallback the function; `pSound` is this stream (a `StreamSound*`).
    /// @param pContext passed to it as it is.
    void SetEndCallback(SoundEndCallback pfnCallback, void* pContext);

protected:
    /// Creates the ring buffer and its notifications, rewinds the file and fills the ring. Create's
    /// step.
    /// @return `S_OK`, `CO_E_NOTINITIALIZED` without a device or DirectSound object, or the code of the
    ///         failed buffer creation, notification set-up or rewind (reported): without its
    ///         notifications nothing would refill the ring, so the stream would repeat its first
    ///         seconds for ever.
    HRESULT CreateStreamBuffer();
    /// Sets one notification on the last byte of each segment, each signalling its event.
    /// @return `S_OK`, or the failed call's code (reported; Create then fails).
    HRESULT SetupNotifications();
    /// The worker thread's start routine: calls ThreadProc on the stream `pParam`.
    /// @return 0, the thread's exit code.
    static DWORD WINAPI ThreadEntry(LPVOID pParam);
    /// Refills the next segment of the ring, adds the cursor's advance to the played total (which
    /// keeps growing while looping) and stops the stream once the data has ended and been heard. The
    /// caller holds #m_csLock.
    /// @return `S_OK`, or the failed step's code (reported): the worker then stops the stream.
    HRESULT HandleNotification();
    /// Fills the whole ring from the data position #m_dwPlayedBytes (which its callers keep within
    /// the data). A rewind or seek that fails is left to the reader's report: the reader then stands
    /// at a data position and the fill reads on from there. The caller holds #m_csLock (or no worker
    /// runs yet).
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` without a buffer or reader; or the failed step's code,
    ///         reported.
    HRESULT FillBufferWithSound(IDirectSoundBuffer* pDSB);
    /// Restores a lost buffer and clears the played total: the caller holds #m_csLock.
    /// @param pDSB the buffer.
    /// @param pbWasRestored receives TRUE when it was lost and is restored; may be null.
    /// @return `S_OK` when the buffer was lost and is restored, `S_FALSE` when it was not lost;
    ///         `DSERR_BUFFERLOST` when it gives up after half a second; `CO_E_NOTINITIALIZED` for a
    ///         null buffer; `GetStatus`'s code, reported.
    HRESULT RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored);
    /// Clears the ring counters and pending notifications and rewinds file and buffer. The caller
    /// holds #m_csLock.
    /// @return the buffer's `SetCurrentPosition` code; `CO_E_NOTINITIALIZED` without a buffer or
    ///         reader; the code of a failed restore, reported.
    HRESULT Rewind();

    SoundDevice* m_pDevice;  ///< the device the stream is registered with; not owned
    DWORD m_dwBufferSize;    ///< the ring's size in bytes: #m_dwNotifyCount segments of #m_dwNotifySize
    /// The open wave file's reader, the one inside #m_pSource (not owned): null for a decoded file,
    /// before Create and after a failed one.
    WaveReader* m_pWaveReader;
    char* m_pszFilePath;                         ///< the full path of the file, owned
    HANDLE m_hNotifyEvent[STREAM_NOTIFY_COUNT];  ///< one auto-reset event per segment, in ring order
    HANDLE m_hStopEvent;                         ///< wakes the worker for shutdown
    HANDLE m_hStartedEvent;                      ///< during Create: the worker has entered ThreadProc
    DWORD m_dwThreadId;                          ///< the worker's thread id
    HANDLE m_hThread;                            ///< the worker thread
    IDirectSoundBuffer* m_pDSBuffer;             ///< the ring buffer, one reference held; null before Create
    /// the set volume (hundredths of a decibel), which a fade-in reaches and a fade-out starts from
    LONG m_lVolume;
    DWORD m_dwFrequency;        ///< the frequency Play applies, in Hz; 0xFFFFFFFF leaves the buffer's alone
    LONG m_lPan;                ///< the pan Play applies
    BOOL m_bLoop;               ///< wrap to the start of the data at its end; guarded by #m_csLock
    std::atomic<BOOL> m_bQuit;  ///< tells the worker to end
    std::atomic<BOOL> m_bThreadRunning;  ///< TRUE while the worker runs
    DWORD m_dwNotifyCount;               ///< segments in the ring: #STREAM_NOTIFY_COUNT
    DWORD m_dwNotifySize;                ///< bytes per segment: 3/16 second, whole blocks
    DWORD m_dwBufferSeconds;             ///< the ring's nominal length in seconds (3)
    DWORD m_dwLastPlayPos;               ///< the play cursor at the previous refill
    /// bytes of data heard since the last rewind (GetPlayedBytes); guarded by #m_csLock
    DWORD m_dwPlayedBytes;
    DWORD m_dwNextWriteOffset;  ///< the ring offset of the next segment to refill
    BOOL m_bFillSilence;        ///< the data has ended without looping: every later refill writes silence
    DWORD m_dwState;            ///< the playback state (GetState); guarded by #m_csLock
    /// the state a fresh Play enters once the buffer plays, or a paused stream resumes in
    DWORD m_dwPendingState;
    float m_fFadeElapsed;      ///< frames elapsed in the current fade
    float m_fFadeLength;       ///< the current fade's length in frames
    LONG m_lRampStartVolume;   ///< the volume ramp's start
    LONG m_lRampTargetVolume;  ///< the volume ramp's target
    float m_fRampElapsed;      ///< frames elapsed in the volume ramp
    /// the volume ramp's length in frames; the ramp runs only while this is above 0
    float m_fRampLength;
    CRITICAL_SECTION m_csLock;  ///< the stream's lock: the worker holds it for every refill
    // The end rule counts the current pass only, apart from the played total, which is already past
    // the data size once the file has wrapped. All three are guarded by m_csLock.
    /// The file has wrapped to the start of its data since the last rewind or restore.
    BOOL m_bDataWrapped;
    /// The data has ended after a wrap: #m_dwEndAheadBytes counts the bytes still to be heard before
    /// its end, from the cursor of the last refill; the stream stops when it reaches 0.
    BOOL m_bEndAheadCounted;
    DWORD m_dwEndAheadBytes;  ///< bytes still to be heard before the end of the data, once counted
    /// The data bytes the file holds, once a read has found it ending before the declared size
    /// (0xFFFFFFFF until then: all that is declared); cleared by a rewind. Guarded by m_csLock.
    DWORD m_dwDataPresent;
    // The loop region in data bytes, whole blocks; guarded by m_csLock. An end of 0 is the data's end.
    DWORD m_dwLoopStartBytes;  ///< the loop region's first byte (SetLoopRegion)
    DWORD m_dwLoopEndBytes;    ///< the byte after the loop region; 0: the end of the data
    /// A jump of the data as the ring holds it: from the played total #dwTotal on, the ring plays the
    /// data from byte #dwData on (or silence after the end of the data, held at #dwData).
    struct Jump {
        DWORD dwTotal;  ///< the played total at which the jump is heard
        DWORD dwData;   ///< the data byte heard there
        BOOL bSilence;  ///< the data has ended: silence from there on
    };
    /// The jumps not yet heard and the one being heard, oldest first, from #m_dwJumpFirst (a ring
    /// of #STREAM_JUMP_COUNT); guarded by m_csLock.
    Jump m_aJumps[STREAM_JUMP_COUNT];
    DWORD m_dwJumpFirst;     ///< the oldest jump kept
    DWORD m_dwJumpCount;     ///< jumps kept, at least 1 once a fill has run
    BOOL m_bJumpsLost;       ///< more jumps than fit: positions come from the loop region instead
    DWORD m_dwWrittenTotal;  ///< the played total at which the next byte written to the ring is heard
    DWORD m_dwStartTotal;    ///< the played total of the last fill (a start, resume or seek)
    std::atomic<BOOL> m_bEndPending;    ///< the worker stopped the stream at its end; Update calls back
    SoundEndCallback m_pfnEndCallback;  ///< called by Update after the end of the data; null for none
    void* m_pEndContext;                ///< passed to #m_pfnEndCallback
    /// The file's data (OpenSoundSource), owned; null before Create and after a failed one. Its
    /// position is guarded by #m_csLock.
    SoundSource* m_pSource;
    const void* m_pFileData;             ///< the file in memory the stream was made from, or null
    size_t m_cbFileData;                 ///< its bytes
    SoundFileCallbacks m_fileCallbacks;  ///< the program's reader the stream was made from; all null if none

private:
    // Tests read and drive the ring state through this accessor.
    friend struct StreamSoundProbe;

    // Data bytes that one pass of the file plays: the data size, or the data the file holds when it
    // has been found shorter, rounded down to whole blocks.
    DWORD LoopSize() const;
    BYTE SilenceByte() const;
    // Fills pb[0, dwSize) from the file's current position, wrapping at the end of the data when
    // looping and padding with silence otherwise. *pbEnded: the data ended without a wrap (or gave
    // nothing after one); *pbWrapped: the file was rewound; *pdwData: bytes of data before the
    // padding. A file that ends before its declared data size ends the data there (as the end of the
    // data does), after the reader's report and "Read". The caller holds m_csLock.
    HRESULT ReadSegmentLocked(BYTE* pb, DWORD dwSize, BOOL* pbEnded, BOOL* pbWrapped, DWORD* pdwData);
    // Closes a wave file's reader before a failed Create reports (a decoded file is closed when its
    // source is deleted).
    void CloseFile();
    // Ends Create after a failure: closes the events and deletes the source.
    void CleanUpCreate();
    // The file's sample rate; 0 before Create.
    DWORD FileRate() const;
    // The data byte the next read of the file starts at.
    DWORD ReadPositionLocked() const;
    // Puts the file at data byte dwByte (whole blocks, within the data), the one place the file is
    // moved: the start of the data through ResetFile, any other byte through Seek.
    HRESULT SeekDataLocked(DWORD dwByte);
    // The loop region as it applies: within the data, and the whole data when it is empty.
    void LoopRegionLocked(DWORD* pdwStart, DWORD* pdwEnd) const;
    // The jumps: forgotten and started again at a fill from the played total dwTotal; one noted where
    // the ring's written data jumps; the data byte heard at a played total.
    void ResetJumpsLocked(DWORD dwTotal);
    void NoteJumpLocked(DWORD dwTotal, DWORD dwData, BOOL bSilence);
    DWORD DataByteAtLocked(DWORD dwTotal);
    // Play's fresh start: the stored parameters replaced, the ring refilled from data byte
    // dwStartByte (the played total starts there).
    void StartFreshLocked(LONG lVolume, DWORD dwFrequency, LONG lPan, int nFadeInFrames, DWORD dwStartByte);
    // Play's last steps after the ring is filled: the buffer restored if lost, its volume (by the
    // pending state's fade), pan and frequency set, and started; the state becomes the pending one.
    HRESULT StartBufferLocked(DWORD dwPriority, DWORD dwFlags);
    // Update's fades and ramp, without the end callback.
    void UpdateFades(float fFrames);
};
