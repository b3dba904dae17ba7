/// @file
/// SoundDevice, the root of the sound library: the DirectSound object, the primary buffer format,
/// the base directory of the sound files and the registry of live sounds; and SoundObject, the base
/// of every sound and node of that registry.
#pragma once

#include "platform/win32.h"

#include <cstdint>

#include "platform/bexaro_export.h"
#include "soundlib/audio_output.h"

class FrameClock;

/// The base of every sound: a node of its device's registry with a per-frame Update.
///
/// StaticSound and StreamSound derive from it. A sound links itself into its SoundDevice's registry
/// as the last step of its constructor and unlinks itself as the last step of its destructor; the
/// device calls Update on every linked sound, oldest first, once per SoundDevice::Update.
///
/// No virtual destructor: each sound is destroyed through its own type (`delete` a StaticSound
/// through a `StaticSound*`; StreamSound has a virtual destructor of its own).
class BEXARO_API SoundObject {
public:
    /// Advances the sound by the elapsed time.
    /// @param frames the time since the previous Update in frames of 1/60 second, at most 2.0 when
    ///        it comes from SoundDevice::Update.
    /// The base does nothing.
    virtual void Update(float frames);

    /// The next node of the registry ring: towards later-registered sounds and finally the device's
    /// sentinel. Set by SoundDevice::AddObject; null before a sound is linked.
    SoundObject* m_pNext = nullptr;
    /// The previous node of the registry ring. Set by SoundDevice::AddObject.
    SoundObject* m_pPrev = nullptr;
};

/// What a sound calls when it has ended by itself: a stream at the end of its data (not by Stop,
/// a fade-out or a failure), a static sound's voice at the end of its buffer (not stopped or
/// stolen). Set with StreamSound::SetEndCallback or StaticSound::SetEndCallback.
///
/// It is called on the device's thread from within SoundDevice::Update (the sound's own Update),
/// never from a stream's worker or the output's thread, with no lock of the library held: once per
/// end (a static sound: once per voice that ended), at the first Update after the end was heard. It
/// may call Play, PlayFrom, Stop, SetLoop and the other operations of any sound, and create sounds;
/// it must not destroy one (the device reads the next sound of its registry after each sound's
/// Update returns).
/// @param pSound the sound that ended.
/// @param pContext the pointer given with the callback.
typedef void (*SoundEndCallback)(SoundObject* pSound, void* pContext);

/// The sound device: one per program, the root object of the library.
///
/// It owns the DirectSound object (created by Initialize) and its FrameClock, sets the primary
/// buffer's format, holds the base directory against which the sounds resolve their file names, and
/// keeps the registry of every live sound, whose Update it calls once per pass of the program's loop.
///
/// **Lifetime.** The device does not own the sounds: the program creates and destroys them, and every
/// sound must be destroyed before its device. A sound still registered when the device is destroyed
/// is unlinked and reported ("SoundDeviceの破棄時に登録されたままのサウンドを外しました"); it must still
/// be destroyed by its owner, before which it must not be used.
///
/// **Threads.** Every operation runs on one thread, the one that creates the sounds and calls their
/// operations (the main thread of the demo); the registry and the clock have no lock.
///
/// A typical program:
/// @code
/// SoundDevice device(2, 44100, 16);
/// if (SUCCEEDED(device.Initialize(hwnd, DSSCL_PRIORITY))) {
///     StreamSound music(&device, "sound\\music.wav");   // destroyed before the device
///     ...
///     for (;;) { /* handle the program's events */ device.Update(); }
/// }
/// @endcode
class BEXARO_API SoundDevice {
public:
    /// Records the primary format, starts the clock and takes the base directory from the command
    /// line. Does not touch DirectSound: a device is usable only after Initialize succeeds.
    /// @param nChannels channels of the primary format (2 for stereo).
    /// @param nSamplesPerSec its sample rate in Hz (44100).
    /// @param nBitsPerSample its bits per sample (16).
    SoundDevice(int nChannels, int nSamplesPerSec, int nBitsPerSample);
    /// Unlinks (and reports) any sound still registered, deletes the clock and releases the
    /// DirectSound object. Buffers that sounds still hold keep the output alive until they are released.
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;             ///< Not copyable: it owns the DirectSound object.
    SoundDevice& operator=(const SoundDevice&) = delete;  ///< Not copyable.

    /// Creates the DirectSound object on the default output device (releasing an earlier one), sets
    /// the cooperative level and the primary buffer's format (SetPrimaryBufferFormat).
    ///
    /// Call it once, before creating any sound; create no sound when it fails. A failure is reported
    /// where it happens: "DirectSoundCreate8に失敗 0x%x", "SetCooperativeLevel失敗 0x%x", or those of
    /// SetPrimaryBufferFormat. Without an output device the platform also says why in one line.
    /// @param hwnd the program's main window. The Linux platform does not use it, so a program
    ///        without a window passes null there.
    /// @param dwLevel the cooperative level: `DSSCL_PRIORITY`, the level that lets the device set the
    ///        primary format (at `DSSCL_NORMAL` the format is refused with `DSERR_PRIOLEVELNEEDED`,
    ///        and so Initialize fails).
    /// @return `S_OK`; `DSERR_NODRIVER` (0x88780078) when no output device can be opened, or the code
    ///         of the step that failed (`DirectSoundCreate8`, `SetCooperativeLevel`, or those of
    ///         SetPrimaryBufferFormat). After a failure in a later step the DirectSound object stays
    ///         held until the destructor or the next Initialize.
    HRESULT Initialize(HWND hwnd, DWORD dwLevel);
    /// Applies the format given to the constructor to the primary buffer (PCM, the block align and
    /// byte rate computed from it). Initialize calls it; the device keeps no primary buffer.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` (0x800401F0) without a DirectSound object, unreported;
    ///         else the code of `CreateSoundBuffer` (reported as "CreateSoundBufferに失敗 0x%x") or of
    ///         `SetFormat` (reported as "SetFormatに失敗", without the code).
    HRESULT SetPrimaryBufferFormat();
    /// The DirectSound object with one reference added for the caller, who releases it
    /// (`Release()`) once done with it: the sounds call this while they create their buffers.
    /// @return the object; null before a successful Initialize (nothing is added then).
    IDirectSound8* AcquireDirectSound();
    /// The executable's directory, Windows style (backslashes, no trailing backslash), taken from the
    /// command line at construction; may be empty. A sound opens `<this>\<its file name>`.
    /// @return a string owned by the device, valid while it lives.
    const char* GetBaseDirectory() const;

    /// Links `obj` at the tail of the registry, so that Update reaches it after every sound
    /// registered before. The sounds' constructors call it; constant time, no check that `obj` is
    /// not linked already. A null `obj` is ignored.
    void AddObject(SoundObject* obj);
    /// Unlinks `obj` from the registry; its own links are left as they were. The sounds' destructors
    /// call it; constant time, no search. A null `obj`, or one that was never linked, is ignored.
    void RemoveObject(SoundObject* obj);
    /// Reads the clock once and calls SoundObject::Update on every registered sound, oldest first,
    /// with the frames elapsed since the previous call, at most 2.0 (a longer pause is passed on as
    /// 2.0). Call it once per pass of the program's loop, on the thread that owns the sounds: it runs
    /// the static sounds' stop fades and ramps, the streams' fades and ramps, and returns finished
    /// voices to their pools. Allocates nothing and reports nothing.
    void Update();

protected:
    /// the DirectSound object, one reference held; null until Initialize creates it
    IDirectSound8* m_pDS;
    int32_t m_nChannels;               ///< channels of the primary format
    int32_t m_nSamplesPerSec;          ///< sample rate of the primary format in Hz
    int32_t m_nBitsPerSample;          ///< bits per sample of the primary format
    char m_szBaseDirectory[MAX_PATH];  ///< the executable's directory, cut short to the field
    /// always &m_Sentinel: every walk of the registry starts and ends there
    SoundObject* m_pSentinel;
    /// the anchor of the registry ring, linked to itself when no sound is registered
    SoundObject m_Sentinel;
    FrameClock* m_pClock;  ///< the device's clock, owned; read by Update

private:
    void InitBaseDirectory();
};
