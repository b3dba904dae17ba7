// Plays a wave file once, to its end: play_file FILE.wav
#include <cstdio>

#include "example_support.h"
#include "platform/debug/debug_report.h"
#include "soundlib/stream_sound.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: play_file FILE.wav\n");
        return 2;
    }
    CrtSetReportHook(DropTraceLines);  // failures are still reported, on stderr

    SoundDevice device(2, 44100, 16);  // stereo, 44100 Hz, 16 bits
    if (FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 1;
    StreamSound sound(&device, AbsolutePath(argv[1]).c_str());
    if (FAILED(sound.Create())) return 1;
    // Full volume (0 dB), the file's own rate, centred, no fade-in.
    if (FAILED(sound.Play(0, 0, 0, 0xFFFFFFFF, 0, 0))) return 1;

    // Without looping the stream stops by itself once the last data has been heard.
    while (sound.GetState() != STREAM_STOPPED) {
        device.Update();
        Sleep(10);
    }
    return 0;
}
