// The latency of the sound output: how much sound the audio device holds ahead of the mix. A program
// may choose it before DirectSoundCreate8; an addition of this platform, not a DirectSound function.
// On Windows it does nothing (DirectSound chooses for itself) and always succeeds.
#pragma once

#include "platform/dsound/dsound.h"

// Every DirectSoundCreate8 after this call opens its output with a device buffer of about
// `dwMilliseconds` (at the rate of the primary format, through any later SetFormat); devices made
// before keep theirs. 0 asks for the default, the lowest latency that plays without dropouts on a
// busy machine (about 12 ms), for a program that answers keys. A program that only plays (a player)
// asks for more, say 200 ms: the device then wakes the mix a few times a second instead of a hundred,
// and costs less CPU. DSERR_INVALIDPARAM, changing nothing, above OUTPUT_LATENCY_MAX_MS.
#define OUTPUT_LATENCY_MAX_MS 1000u
#ifdef _WIN32
inline HRESULT DirectSoundSetOutputLatency(DWORD dwMilliseconds) {
    return dwMilliseconds > OUTPUT_LATENCY_MAX_MS ? DSERR_INVALIDPARAM : DS_OK;
}
#else
HRESULT DirectSoundSetOutputLatency(DWORD dwMilliseconds);
#endif
