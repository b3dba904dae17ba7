// A shared object that links the library's archives and plays a sound: the archives are
// position-independent, and none of their symbols leaves the plugin (it exports only its own entry).
#include "soundlib/device.h"
#include "soundlib/static_sound.h"

// Plays `name` (an absolute path, or one relative to the program's folder) once and stops it. 0 when
// it played, 1 when the sound did not load or play, 2 when there is no audio device.
extern "C" __attribute__((visibility("default"))) int sound_plugin_play(const char* name) {
    SoundDevice device(2, 44100, 16);
    if (FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 2;
    int result = 1;
    {
        StaticSound sound(&device, name, 1);
        if (SUCCEEDED(sound.Load()) && SUCCEEDED(sound.Play(0, 0, 0, 0xFFFFFFFF, 0, 0)) &&
            sound.IsPlaying()) {
            result = 0;
            sound.Stop();
        }
    }
    return result;
}
