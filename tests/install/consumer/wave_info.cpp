// Prints a wave file's format and data size through the library's WaveReader, then opens the audio
// device through a SoundDevice. Exit 0 when the file opened, 1 when it did not; a device that cannot
// be opened is reported, not an error.
#include <cstdio>

#include "soundlib/device.h"
#include "soundlib/static_sound.h"
#include "soundlib/stream_sound.h"
#include "soundlib/wave_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wave_info FILE.wav\n");
        return 2;
    }
    WaveReader reader;
    if (FAILED(reader.Open(argv[1]))) {
        std::printf("%s: cannot be opened\n", argv[1]);
        return 1;
    }
    const WAVEFORMATEX* format = reader.m_pWaveformat;
    std::printf("format %u, %u channels, %lu Hz, %u bits, %lu data bytes\n", format->wFormatTag,
                format->nChannels, static_cast<unsigned long>(format->nSamplesPerSec), format->wBitsPerSample,
                static_cast<unsigned long>(reader.GetSize()));
    reader.Close();

    SoundDevice device(2, 44100, 16);
    std::printf("audio device: %s\n",
                SUCCEEDED(device.Initialize(nullptr, DSSCL_PRIORITY)) ? "open" : "none");
    return 0;
}
