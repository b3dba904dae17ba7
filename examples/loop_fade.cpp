// Loops a sound file: it rises from silence over 2 seconds, plays on, and after SECONDS (10 unless
// given) falls to silence over 2 seconds: loop_fade FILE [SECONDS]
#include <climits>
#include <cstdlib>

#include "soundlib/clock.h"
#include "soundlib/stream_sound.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const double dSeconds = argc == 3 ? std::atof(argv[2]) : 10.0;
    SoundDevice device(2, 44100, 16);
    if (FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 1;
    char szPath[PATH_MAX];
    StreamSound music(&device, realpath(argv[1], szPath) ? szPath : argv[1]);
    if (FAILED(music.Create())) return 1;
    music.SetLoop(TRUE);
    const int nFade = FramesFromSeconds(2.0);  // the library counts time in frames of 1/60 s
    if (FAILED(music.Play(0, 0, VolumeFromDecibels(-1.0), SOUND_FREQUENCY_UNCHANGED, 0, nFade))) return 1;
    FrameClock clock;                             // frames since now
    while (music.GetState() != STREAM_STOPPED) {  // the fade-out stops the stream at its end
        // A fade-out that runs goes on unchanged: asking again does nothing.
        if (clock.Peek() >= FramesFromSeconds(dSeconds)) music.FadeOut(nFade);
        device.Update();  // moves the fades
        Sleep(10);
    }
}
