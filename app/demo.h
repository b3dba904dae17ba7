// The demonstration: the one-shot sound and the streamed music track, and the seven keys that
// drive them. The shell calls its three attach points.
#pragma once

#include <cstdint>

class SoundDevice;
class StaticSound;
class StreamSound;

// The demonstration's two sounds: null until DemoStartUp creates them and again after DemoTearDown.
extern StaticSound* g_pStaticSound;  // "sound\test.wav", 2 voices
extern StreamSound* g_pStreamSound;  // "sound\teststream.wav", looping

// The seven was-down flags, one per polled key in table order; owned by WinMain, zeroed before
// the main loop.
struct DemoKeyFlags {
    int32_t nWasDown[7];
};

// After SoundDevice::Initialize succeeded: creates and loads the two sounds.
void DemoStartUp(SoundDevice* pDevice);
// At the start of every idle pass: polls the keys and makes the calls of the keys that went down.
void DemoCheckKeys(DemoKeyFlags* pFlags);
// At the start of tear-down, before the device goes: destroys the stream, then the static sound.
void DemoTearDown();
