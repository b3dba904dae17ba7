// The demonstration's two sounds and seven keys: creation after the device is up, one action per
// key press on every idle pass, and destruction before the device goes.
#include "app/demo.h"

#include <new>

#include "platform/window/window.h"
#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"

StaticSound* g_pStaticSound = nullptr;
StreamSound* g_pStreamSound = nullptr;

namespace {

constexpr DWORD DEMO_STATIC_VOICES = 2;
constexpr LONG DEMO_VOLUME = -100;        // -1 dB
constexpr LONG DEMO_MUTE_VOLUME = -9600;  // -96 dB
constexpr DWORD DEMO_KEEP_FREQUENCY = 0xFFFFFFFF;
constexpr int DEMO_FADE_FRAMES = 180;     // 3 seconds
constexpr float DEMO_RAMP_FRAMES = 6.0f;  // 0.1 second

// Each action runs only when its sound exists; the caller checks that.
void PlayStatic() { g_pStaticSound->Play(0, 0, DEMO_VOLUME, DEMO_KEEP_FREQUENCY, 0, 0); }
void PlayStream() { g_pStreamSound->Play(0, 0, DEMO_VOLUME, DEMO_KEEP_FREQUENCY, 0, 0); }
void PlayStreamFadeIn() { g_pStreamSound->Play(0, 0, DEMO_VOLUME, DEMO_KEEP_FREQUENCY, 0, DEMO_FADE_FRAMES); }
void FadeOutStream() { g_pStreamSound->FadeOut(DEMO_FADE_FRAMES); }
void MuteStream() { g_pStreamSound->SetVolume(DEMO_MUTE_VOLUME, DEMO_RAMP_FRAMES); }
void UnmuteStream() { g_pStreamSound->SetVolume(DEMO_VOLUME, DEMO_RAMP_FRAMES); }
void PauseStream() { g_pStreamSound->Pause(); }

bool StaticExists() { return g_pStaticSound != nullptr; }
bool StreamExists() { return g_pStreamSound != nullptr; }

struct KeyBinding {
    int nVirtualKey;
    bool (*pfnSoundExists)();
    void (*pfnAction)();
};

// Checked in this order on every pass; the flags of DemoKeyFlags follow it.
constexpr KeyBinding DEMO_KEYS[7] = {
    {'1', StaticExists, PlayStatic},         // "key'1' -- Play PCM"
    {VK_SPACE, StreamExists, PlayStream},    // "SPACE  -- Play PCM stream."
    {'2', StreamExists, PlayStreamFadeIn},   // "key'2' -- Play PCM stream with fade-in"
    {'3', StreamExists, FadeOutStream},      // "key'3' -- fade-out the PCM stream."
    {'4', StreamExists, MuteStream},         // "key'4' -- mute the PCM stream."
    {'5', StreamExists, UnmuteStream},       // "key'5' -- unmute the PCM stream."
    {VK_RETURN, StreamExists, PauseStream},  // "ENTER  -- Pause PCM stream."
};

}  // namespace

void DemoStartUp(SoundDevice* pDevice) {
    g_pStaticSound = new (std::nothrow) StaticSound(pDevice, "sound\\test.wav", DEMO_STATIC_VOICES);
    if (g_pStaticSound) g_pStaticSound->Load();
    g_pStreamSound = new (std::nothrow) StreamSound(pDevice, "sound\\teststream.wav");
    if (g_pStreamSound) {
        g_pStreamSound->Create();
        g_pStreamSound->SetLoop(1);
    }
}

void DemoCheckKeys(DemoKeyFlags* pFlags) {
    for (int i = 0; i < 7; ++i) {
        const KeyBinding& key = DEMO_KEYS[i];
        // Down now (0x8000) or pressed since the last query (0x0001): a tap between two passes counts.
        bool bDown = GetAsyncKeyState(key.nVirtualKey) != 0;
        if (!bDown) {
            pFlags->nWasDown[i] = 0;
            continue;
        }
        if (pFlags->nWasDown[i] == 0 && key.pfnSoundExists()) key.pfnAction();
        pFlags->nWasDown[i] = 1;
    }
}

void DemoTearDown() {
    if (g_pStreamSound) {
        delete g_pStreamSound;  // virtual destructor
        g_pStreamSound = nullptr;
    }
    if (g_pStaticSound) {
        // No virtual destructor by design; the object is exactly a StaticSound, so this is sound.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
        delete g_pStaticSound;
#pragma GCC diagnostic pop
        g_pStaticSound = nullptr;
    }
}
