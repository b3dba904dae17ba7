/// @file
/// The latency of the sound output: how much sound the audio device holds ahead of the mix, which a
/// program may choose before DirectSoundCreate8. An addition of this platform, not a DirectSound
/// function; on Windows it does nothing (DirectSound chooses for itself) and accepts the same values.
#pragma once

#include "platform/dsound/dsound.h"

/// The longest latency DirectSoundSetOutputLatency takes, in milliseconds.
#define OUTPUT_LATENCY_MAX_MS 1000u

/// Chooses the device buffer of the sound output that every later DirectSoundCreate8 opens: about
/// `dwMilliseconds` of sound, at the rate of the primary format (also after a SetFormat); devices
/// made before keep theirs. 0 asks for the default, for a program that answers keys: on a PulseAudio
/// (or PipeWire) server 768 frames, 17 ms at 44100 Hz, which grows by 256 frames each time the server
/// ran out of sound, up to 1536 frames (35 ms), with a line on stderr each time; through SDL2 (no
/// such server, or SDL_AUDIODRIVER naming another of SDL's drivers) 1024 frames. A program
/// that only plays, a player, asks for more (bexaro-play asks for 200 ms): the device then wakes the
/// mix a few times a second instead of a hundred and costs less CPU, but every change (a volume, a
/// fade, a stop) is heard that much later, and a change made more often than once a buffer is heard
/// in steps of a buffer. On a PulseAudio server a chosen latency starts as the default one and grows
/// to the latency asked once the mix first carries sound (nothing queued is lost or delayed), so the
/// first sound is heard at once; through SDL2 the device keeps the latency asked from its opening.
/// @return DS_OK, or DSERR_INVALIDPARAM (nothing changes) above #OUTPUT_LATENCY_MAX_MS.
#ifdef _WIN32
inline HRESULT DirectSoundSetOutputLatency(DWORD dwMilliseconds) {
    return dwMilliseconds > OUTPUT_LATENCY_MAX_MS ? DSERR_INVALIDPARAM : DS_OK;
}
#else
BEXARO_API HRESULT DirectSoundSetOutputLatency(DWORD dwMilliseconds);
#endif

/// How long a sample takes from the mix to the speakers, about: what the audio device keeps queued
/// ahead of them, so that a buffer's play cursor (the frame being mixed) is heard that much later.
/// Good to about a device period (a few milliseconds; 2.9 ms with the default PulseAudio output).
/// On Windows 0: DirectSound's play cursor is already the frame being played.
/// @param pDS the device (from DirectSoundCreate8).
/// @param pdwMicroseconds receives the delay in microseconds; 0 while no audio device is open.
/// @return DS_OK, or DSERR_INVALIDPARAM for a null or foreign argument (`*pdwMicroseconds` then 0
///         when given).
#ifdef _WIN32
inline HRESULT DirectSoundGetOutputDelay(LPDIRECTSOUND8 pDS, DWORD* pdwMicroseconds) {
    if (pdwMicroseconds) *pdwMicroseconds = 0;
    return pDS && pdwMicroseconds ? DS_OK : DSERR_INVALIDPARAM;
}
#else
BEXARO_API HRESULT DirectSoundGetOutputDelay(LPDIRECTSOUND8 pDS, DWORD* pdwMicroseconds);
#endif
