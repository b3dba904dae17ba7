/// @file
/// StaticSound: a wave file held whole in one DirectSound buffer and played through a fixed pool of
/// voices (the buffer and its duplicates), with stop fades, volume ramps and voice stealing.
#pragma once

#include "platform/bexaro_export.h"
#include "soundlib/audio_output.h"
#include "soundlib/device.h"
#include "soundlib/sound_source.h"
#include "soundlib/sound_units.h"

class WaveReader;

/// @name Voice states (Voice::dwState)
/// @{
#define VOICE_IDLE 0      ///< not in use: in the free list
#define VOICE_PLAYING 1   ///< started by StaticSound::Play: in the play list
#define VOICE_STOPPING 2  ///< its stop fade is running: in the play list until the fade ends
/// @}

/// Bit of StaticSound::m_dwFlags (set by StaticSound::SetOverlap): a new Play leaves the voices in
/// use alone instead of stopping them.
#define STATIC_FLAG_OVERLAP 0x00000001

/// Volume (hundredths of a decibel) toward which a stop fade runs; the fade stops the buffer before
/// reaching it.
#define STATIC_STOP_FADE_FLOOR (-9600)
/// Default stop-fade length in frames of 1/60 second (about 33 ms).
#define STATIC_DEFAULT_STOP_FADE 2.0f
/// Milliseconds between two attempts to restore a lost buffer.
#define STATIC_RESTORE_WAIT_MS 10
/// Waits before a restore gives up (half a second in all).
#define STATIC_RESTORE_MAX_WAITS 50

/// The two links of a list node; a list head is just this pair, so heads and voices link to each other.
struct VoiceLink {
    VoiceLink* pNext;  ///< the next node, towards the back of the list and finally the head
    VoiceLink* pPrev;  ///< the previous node, towards the front
};

/// One voice of a StaticSound's pool: its buffer and the values recorded by Play and the setters.
///
/// The values are those the program asked for, not read back from the buffer: during a stop fade
/// #lVolume is the volume the fade started from, and #dwFrequency is 0xFFFFFFFF after a Play that
/// left the frequency alone.
struct Voice : VoiceLink {
    /// the voice's buffer (voice 0's is the one created, the others its duplicates); one reference held; null
    /// before a Load
    IDirectSoundBuffer* pDSBuffer;
    LONG lVolume;  ///< recorded volume, hundredths of a decibel
    LONG lPan;     ///< recorded pan, -10000 (left) to 10000 (right)
    /// recorded frequency in Hz; 0xFFFFFFFF when Play left the buffer's frequency alone
    DWORD dwFrequency;
    DWORD dwState;           ///< #VOICE_IDLE, #VOICE_PLAYING or #VOICE_STOPPING
    float fFadeElapsed;      ///< frames elapsed in the stop fade
    LONG lRampStartVolume;   ///< volume where the running ramp started
    LONG lRampTargetVolume;  ///< volume the running ramp ends at
    float fRampElapsed;      ///< frames elapsed in the running ramp
    float fRampLength;       ///< length of the running ramp in frames; 0: no ramp
    /// the voice's position in StaticSound::m_pVoices, the index the setters take
    DWORD dwIndex;
    /// Its buffer was halted by Stop (a stop fade of 0) or replaced by Load since its Play: when it is
    /// found not playing, the sound has not ended by itself (no end callback).
    BOOL bHalted;
};

/// A sound held whole in memory and played through a fixed pool of voices.
///
/// Load reads the file into one DirectSound buffer and makes a duplicate of it for each further
/// voice: the duplicates share the sound memory, each with its own position, volume, pan, frequency
/// and play state. So the same sound can sound several times at once, or start again while its
/// previous play fades out. By default a new Play first stops what still plays of the sound with a
/// short fade (2 frames, about 33 ms) rather than a cut, and starts on another voice; when every voice
/// is in use, Play steals the one started longest ago.
///
/// **Units.** Volumes are hundredths of a decibel: 0 is full volume, -10000 (`DSBVOLUME_MIN`) silence,
/// -600 is -6 dB. A pan attenuates the other channel by as many hundredths of a decibel: -10000 (left
/// only) to 10000 (right only), 0 centred. Frequencies are sample rates in Hz (100 to 200000; 0 is the
/// file's own rate). Times are frames of 1/60 second as `float`.
///
/// **Formats.** Whatever the output takes: with our sound output PCM or float of 1 to 8 channels at
/// any rate. 3 to 8 channels are mixed down to the output's pair (centre and surrounds at -3 dB, the
/// low-frequency channel left out; pan then balances the pair), and a rate or frequency other than
/// the output's is resampled with a band-limited filter.
///
/// **Lifetime.** Create it with `new` (or as a local) after the device's Initialize succeeded, and
/// destroy it before the device, through a `StaticSound*`: the destructor is not virtual, so do not
/// delete it through a SoundObject pointer. It owns its file path, its reader (kept open to refill a
/// lost buffer) and its buffers; destroying it releases them, which silences its voices.
///
/// **Threads.** None of its own and no lock: every call, and the device's Update that drives it,
/// runs on the device's thread. Only Play and Load may wait: a lost buffer is retried for up to half a
/// second.
class BEXARO_API StaticSound : public SoundObject {
public:
    /// Builds the sound and registers it with the device (last step). Does not open the file.
    /// @param pDevice the device; it must outlive the sound.
    /// @param pszFileName the file, relative to the device's base directory (the executable's
    ///        folder), with backslashes between folders: `"sound\\test.wav"`; or, an addition of
    ///        this platform, an absolute path (beginning with `/` on Linux; with a drive letter and a
    ///        colon, or two backslashes, on Windows), which is taken as it is. Every other name is
    ///        joined to the base directory with one backslash.
    /// @param dwVoices the voices of the pool, at least 1 (a pool of 0 is refused: Load then returns
    ///        `E_INVALIDARG`).
    StaticSound(SoundDevice* pDevice, const char* pszFileName, DWORD dwVoices);
    /// Builds a sound of a file held in memory, of any format the decoder reads (wave files
    /// included; see OpenSoundSourceFromMemory): Load decodes it, and a lost buffer is refilled from
    /// it. The caller keeps the `cbData` bytes at `pData` alive and unchanged until the sound is
    /// destroyed. Where the library has no decoder (Windows) Load returns `E_NOTIMPL`.
    StaticSound(SoundDevice* pDevice, const void* pData, size_t cbData, DWORD dwVoices);
    /// Builds a sound of a file that the program's own callbacks read (a file in a pack or an
    /// archive), as the constructor from memory does; the callbacks are copied, and run on the
    /// device's thread, inside Load and Play (SoundFileCallbacks).
    StaticSound(SoundDevice* pDevice, const SoundFileCallbacks& callbacks, DWORD dwVoices);
    /// Releases every voice's buffer, deletes the reader and the path, and unregisters the sound.
    ~StaticSound();

    // Virtual operations, in this order.

    /// Runs the voices' volume ramps and stop fades and returns finished voices to the free list.
    /// The device calls it once per SoundDevice::Update; a program does not.
    /// @param fFrames the frames elapsed since the previous Update.
    void Update(float fFrames) override;
    /// Plays the loaded sound from its start on a voice. `Play()` plays it once at full volume, at the
    /// rate it last had, centred; `Play(0, 0, VolumeFromDecibels(-6.0))` 6 dB quieter.
    ///
    /// Unless overlap is on (SetOverlap), first stops what plays, with the stop fade. Takes the voice
    /// idle longest or, when all are in use, steals the one started longest ago; restores and refills
    /// its buffer if it was lost; sets volume, frequency and pan, and starts it. It does not tell
    /// which voice it took.
    /// @param dwPriority DirectSound's play priority; pass 0.
    /// @param dwFlags 0 plays once; `DSBPLAY_LOOPING` loops until Stop.
    /// @param lVolume hundredths of a decibel: 0 full, -10000 silence.
    /// @param dwFrequency the rate in Hz to play at; 0xFFFFFFFF leaves the voice's buffer at the rate it
    ///        last had (the file's, until one was set).
    /// @param lPan -10000 (left) to 10000 (right), 0 centred.
    /// @param dwReserved not read; pass 0.
    /// @return `S_OK`; `E_FAIL` when nothing is loaded, or when the voice to take has a buffer that
    ///         will not stop (unreported; that voice stays as it was); the code of a failed restore or
    ///         refill (reported as "RestoreBuffer" or "FillBufferWithSound"); or the buffer's `Play`
    ///         code (unreported). On failure the voice goes back to the pool, idle.
    virtual HRESULT Play(DWORD dwPriority = 0, DWORD dwFlags = 0, LONG lVolume = SOUND_VOLUME_FULL,
                         DWORD dwFrequency = SOUND_FREQUENCY_UNCHANGED, LONG lPan = 0, DWORD dwReserved = 0);
    /// Plays the loaded sound from a frame on, as Play does from its start: `PlayFrom(22050)` half a
    /// second in for a 44100 Hz file. A looping play (`DSBPLAY_LOOPING`) starts there and then loops
    /// the whole sound.
    /// @param dwFrame the first frame to hear, counted from the start of the data (a frame is one
    ///        sample of every channel: `nBlockAlign` bytes); below the sound's length in frames.
    /// @param dwFlags 0 plays once; `DSBPLAY_LOOPING` loops until Stop.
    /// @param lVolume hundredths of a decibel: 0 full, -10000 silence.
    /// @param dwFrequency the rate in Hz; 0xFFFFFFFF leaves the voice's buffer at the rate it last had.
    /// @param lPan -10000 (left) to 10000 (right), 0 centred.
    /// @return as Play; `E_INVALIDARG` (unreported, nothing changes) for a frame at or past the end of
    ///         the sound, `E_FAIL` when nothing is loaded.
    HRESULT PlayFrom(DWORD dwFrame, DWORD dwFlags = 0, LONG lVolume = SOUND_VOLUME_FULL,
                     DWORD dwFrequency = SOUND_FREQUENCY_UNCHANGED, LONG lPan = 0);
    /// Sets what is called each time a voice reaches the end of the sound by itself (a play without
    /// `DSBPLAY_LOOPING` heard to its end; not a Stop, a stolen voice or a Load): see
    /// SoundEndCallback for the thread and what it may do. Null for none (the default).
    /// @param pfnCallback the function; `pSound` is this sound (a `StaticSound*`).
    /// @param pContext passed to it as it is.
    void SetEndCallback(SoundEndCallback pfnCallback, void* pContext);
    /// Sets a voice's volume, at once or over a ramp that Update carries out.
    ///
    /// An index from 0 to m_dwVoices - 1 addresses that voice; any other value (-1) every voice.
    /// An idle voice records the value only. An immediate change does not cancel a running ramp: the
    /// next Update goes on from the ramp's own start and target.
    /// @param nIndex the voice, or -1 for all.
    /// @param lVolume hundredths of a decibel.
    /// @param fRampFrames 0 for at once; else the ramp's length in frames, from the recorded volume,
    ///        linear in decibels.
    /// @return `S_OK`; `E_FAIL` when the one voice addressed is idle.
    virtual HRESULT SetVolume(int nIndex, LONG lVolume, float fRampFrames);
    /// Sets a voice's frequency in Hz (0 the file's rate; 0xFFFFFFFF has no special meaning here).
    /// Voices as for SetVolume; an idle voice records the value only.
    /// @return `S_OK`; `E_FAIL` when the one voice addressed is idle.
    virtual HRESULT SetFrequency(int nIndex, DWORD dwFrequency);
    /// Sets a voice's pan, -10000 (left) to 10000 (right). Voices as for SetVolume; an idle voice
    /// records the value only.
    /// @return `S_OK`; `E_FAIL` when the one voice addressed is idle.
    virtual HRESULT SetPan(int nIndex, LONG lPan);
    /// The volume recorded for a voice in use: the last one set or computed by a ramp (during a stop
    /// fade, the volume the fade started from).
    /// @return `S_OK`; `E_FAIL` for an index out of range or an idle voice; `E_INVALIDARG` for a null
    ///         `plVolume`. On failure `*plVolume` is untouched.
    virtual HRESULT GetVolume(int nIndex, LONG* plVolume);
    /// The frequency recorded for a voice in use: 0xFFFFFFFF after a Play that left it alone.
    /// @return as GetVolume.
    virtual HRESULT GetFrequency(int nIndex, DWORD* pdwFrequency);
    /// The pan recorded for a voice in use.
    /// @return as GetVolume.
    virtual HRESULT GetPan(int nIndex, LONG* plPan);
    /// Stops every voice in use: with the stop fade (SetStopFade), the voices fade out over the next
    /// Updates and are then halted and rewound; with a fade of 0, they are halted at once, in place.
    /// @return `S_OK`, or the OR of the buffers' `Stop` results when halting at once.
    virtual HRESULT Stop();
    /// Sets every voice in use back to the start of the sound; states do not change.
    /// @return the OR of the buffers' results (`S_OK` when none failed).
    virtual HRESULT Rewind();
    /// Copies the whole sound data into a buffer, padding a short file with silence. Load and Play
    /// call it (Play after restoring a lost buffer); a program need not.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` for a null buffer or without a loaded file; else the
    ///         code of the failed "RestoreBuffer", "Lock" or "Read" step, reported.
    virtual HRESULT FillBufferWithSound(IDirectSoundBuffer* pDSB);
    /// Whether any voice in use is playing, its stop fade included.
    /// @return 1 when one is, else 0 (also before the next Update has returned finished voices).
    virtual BOOL IsPlaying();

    /// Opens the file, creates the buffer and one duplicate per further voice, and fills them once.
    ///
    /// Call it once after construction (a second call replaces the buffers and the reader). Voices
    /// that were playing go back to the pool at the next Update.
    /// @return `S_OK` (also when the first fill fails: it reports its own failure); `E_INVALIDARG` for a
    ///         pool of 0 voices; `E_OUTOFMEMORY`; `Open`'s code after the report "Open" (a missing or
    ///         malformed file); `CO_E_NOTINITIALIZED` when the device has no DirectSound object; the
    ///         code of `CreateSoundBuffer`, unreported (`DSERR_INVALIDPARAM` for an empty data chunk,
    ///         `DSERR_BADFORMAT` for a format the output cannot play); or that of
    ///         `DuplicateSoundBuffer`, reported. After a failure the sound can be loaded again.
    HRESULT Load();
    /// Restores a lost buffer, retrying every #STATIC_RESTORE_WAIT_MS ms for up to
    /// #STATIC_RESTORE_MAX_WAITS waits; the caller then refills it.
    /// @param pDSB the buffer.
    /// @param pbWasRestored receives TRUE when it was lost and is restored; may be null.
    /// @return `S_OK` when restored; `S_FALSE` when it was not lost; `DSERR_BUFFERLOST` when the
    ///         restore gave up; `CO_E_NOTINITIALIZED` for a null buffer; the code of `GetStatus`,
    ///         reported as "GetStatus".
    HRESULT RestoreBuffer(IDirectSoundBuffer* pDSB, BOOL* pbWasRestored);
    /// Releases every voice's buffer; voices in use go back to the free list, idle. Play then fails
    /// until the next Load.
    void ReleaseVoiceBuffers();
    /// Sets the stop fade's length in frames (2.0 by default); 0 makes Stop halt at once.
    void SetStopFade(float fFrames);
    /// Overlap on (1): a new Play leaves the voices in use alone (a full pool still steals the oldest).
    /// Off (0, the default): a new Play stops them first, with the stop fade.
    void SetOverlap(DWORD bOverlap);

    /// Takes a voice for a play: the one idle longest, halted and rewound if its buffer still plays;
    /// else the one started longest ago, halted and rewound. The voice is in neither list afterwards.
    /// @return the voice; null when nothing is loaded or no voice exists, or when the voice to take
    ///         has a buffer that will not stop (it then stays where it was).
    Voice* AcquireVoice();
    /// Marks the voice idle and joins its neighbours; its own links are left as they were.
    void UnlinkVoice(Voice* pVoice);

    StaticSound(const StaticSound&) = delete;             ///< Not copyable: it owns its buffers.
    StaticSound& operator=(const StaticSound&) = delete;  ///< Not copyable.

protected:
    /// Links the voice at the front of the list whose head is `pHead`. Invariant kept by the mending
    /// of failed loads and by ReleaseVoiceBuffers: every voice in the play list has a buffer.
    static void LinkFront(VoiceLink* pHead, Voice* pVoice);
    /// The voice that a list node of a voice is.
    static Voice* AsVoice(VoiceLink* pLink) { return static_cast<Voice*>(pLink); }
    /// Whether `nIndex` addresses one voice (0 to m_dwVoices - 1).
    bool IsVoiceIndex(int nIndex) const { return nIndex >= 0 && static_cast<DWORD>(nIndex) < m_dwVoices; }
    /// Releases and clears every voice's buffer; voice states and lists are left as they are.
    void ReleaseBuffers();
    /// Moves the voices of the play list that have no buffer to the free list.
    void FreeVoicesWithoutBuffer();
    /// One voice's share of Update: its ramp, its stop fade, and its return to the free list.
    /// @return whether the voice has ended by itself (heard to the end of the sound).
    bool UpdateVoice(Voice* pVoice, float fFrames);
    /// Play's steps from taking a voice on, its buffer started at byte `dwStartByte` of the data.
    HRESULT PlayAt(DWORD dwStartByte, DWORD dwPriority, DWORD dwFlags, LONG lVolume, DWORD dwFrequency,
                   LONG lPan);

    SoundDevice* m_pDevice;  ///< the device the sound is registered with; not owned
    VoiceLink* m_pPlayList;  ///< always &m_PlayHead
    VoiceLink* m_pFreeList;  ///< always &m_FreeHead
    VoiceLink m_PlayHead;    ///< head of the voices in use, most recently started at the front
    VoiceLink m_FreeHead;    ///< head of the idle voices, put back at the front and taken from the back
    DWORD m_dwVoices;        ///< voices in the pool; 0 when the pool was refused (count 0 or no memory)
    /// bytes of sound data, the size of every voice's buffer; set by a successful Load
    DWORD m_dwBufferSize;
    /// The loaded wave file's reader, the one inside #m_pSource (not owned): null for a decoded file,
    /// and until a Load succeeds.
    WaveReader* m_pWaveReader;
    /// the full path of the file, owned; null only when the constructor ran out of memory
    char* m_pszFilePath;
    Voice* m_pVoices;                   ///< the pool, m_dwVoices records, owned
    DWORD m_dwFlags;                    ///< #STATIC_FLAG_OVERLAP or 0
    float m_fStopFadeLength;            ///< the stop fade's length in frames
    float m_fStopFadeRate;              ///< 1 / m_fStopFadeLength
    SoundEndCallback m_pfnEndCallback;  ///< called for each voice that ended by itself; null: none
    void* m_pEndContext;                ///< passed to #m_pfnEndCallback
    /// The loaded file's data (OpenSoundSource), owned and kept open for refills; null until a Load
    /// succeeds.
    SoundSource* m_pSource;
    const void* m_pFileData;             ///< the file in memory the sound was made from, or null
    size_t m_cbFileData;                 ///< its bytes
    SoundFileCallbacks m_fileCallbacks;  ///< the program's reader the sound was made from; all null if none
};
