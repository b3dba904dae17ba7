// Plays a sound file once, to its end: play_file FILE
#include <climits>
#include <cstdlib>

#include "soundlib/stream_sound.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SoundDevice device(2, 44100, 16);  // stereo, 44100 Hz, 16 bits
    if (FAILED(device.Initialize(nullptr, DSSCL_PRIORITY))) return 1;
    // A sound takes an absolute path as it is (any other name from the program's own folder).
    char szPath[PATH_MAX];
    StreamSound music(&device, realpath(argv[1], szPath) ? szPath : argv[1]);
    if (FAILED(music.Create()) || FAILED(music.Play())) return 1;  // full volume, no fade
    // Without looping the stream stops by itself once the last of it has been heard.
    while (music.GetState() != STREAM_STOPPED) {
        device.Update();
        Sleep(10);
    }
}
