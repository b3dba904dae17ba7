// SoundDevice, the root of the sound library: the DirectSound object, the primary buffer format,
// the base directory of the sound files and the registry of live sounds; and SoundObject, the base
// of every sound and node of that registry.
#pragma once

#include "platform/bexaro_export.h"
#include "platform/win32.h"
#include "soundlib/audio_output.h"

class BEXARO_API FrameClock;

// No virtual destructor: each sound is destroyed through its own type.
class BEXARO_API SoundObject {
public:
    // Advances the sound by the elapsed time in frames of 1/60 second. The base does nothing.
    virtual void Update(float frames);

    SoundObject* m_pNext = nullptr;  // towards later-registered objects and finally the sentinel
    SoundObject* m_pPrev = nullptr;
};

class BEXARO_API SoundDevice {
public:
    SoundDevice(int nChannels, int nSamplesPerSec, int nBitsPerSample);
    virtual ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Creates the DirectSound object (releasing an earlier one), sets the cooperative level and
    // the primary buffer's format.
    HRESULT Initialize(HWND hwnd, DWORD dwLevel);
    HRESULT SetPrimaryBufferFormat();
    // The DirectSound object with one reference added for the caller; only after Initialize succeeded.
    IDirectSound8* AcquireDirectSound();
    // The executable's directory without a trailing backslash; may be empty.
    const char* GetBaseDirectory() const;

    // Links `obj` at the tail of the registry / unlinks it. Constant time, no checks.
    void AddObject(SoundObject* obj);
    void RemoveObject(SoundObject* obj);
    // Reads the clock once and updates every registered sound, oldest first, with at most 2.0 frames.
    void Update();

protected:
    IDirectSound8* m_pDS;
    int32_t m_nChannels;
    int32_t m_nSamplesPerSec;
    int32_t m_nBitsPerSample;
    char m_szBaseDirectory[MAX_PATH];
    SoundObject* m_pSentinel;
    SoundObject m_Sentinel;
    FrameClock* m_pClock;

private:
    void InitBaseDirectory();
};
