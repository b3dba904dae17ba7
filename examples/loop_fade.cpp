// Loops a wave file: it rises from silence over 2 seconds, plays on, and after SECONDS (10 unless
// given) falls to silence over 2 seconds: loop_fade FILE.wav [SECONDS]
#include <cstdio>
#include <cstdlib>

#include "example_support.h"
#include "platform/debug/debug_report.h"
#include "soundlib/clock.h"
#include "soundlib/stream_sound.h"

const int FADE_FRAMES = 120;  // frames of 1/60 second: 2 seconds

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: loop_fade FILE.wav [SECONDS]\n");
        return 2;
    }
    const float fSeconds = argc == 3 ? std::strtof(argv[2], nullptr) : 10.0f;
    CrtSetReportHook(DropTraceLines);

    SoundDevice device(2, 44100, 16);
    if (FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 1;
    StreamSound music(&device, AbsolutePath(argv[1]).c_str());
    if (FAILED(music.Create())) return 1;
    music.SetLoop(TRUE);
    // -1 dB (-100 hundredths of a decibel), reached at the end of the fade-in.
    if (FAILED(music.Play(0, 0, -100, 0xFFFFFFFF, 0, FADE_FRAMES))) return 1;

    FrameClock clock;  // 60 frames a second, from now
    bool bFadingOut = false;
    while (music.GetState() != STREAM_STOPPED) {  // the fade-out stops the stream at its end
        if (!bFadingOut && clock.Peek() >= fSeconds * 60) {
            music.FadeOut(FADE_FRAMES);
            bFadingOut = true;
        }
        device.Update();  // moves the fades
        Sleep(10);
    }
    return 0;
}
