// The playing side of bexaro-play: the sound device, the sound (a StreamSound, or a StaticSound with
// --static) and the player's own loop, which drives the device's Update at the frame clock's pace
// (60 passes a second) and sleeps between passes, until the sound has ended or Ctrl+C (SIGINT) or
// SIGTERM has stopped it: a stream fades out over half a second, a static sound stops with its stop
// fade. A second signal stops it at once. No window is needed.
#pragma once

#include "platform/win32.h"

#include <string>

#include "platform/wave_format.h"

struct PlayerOptions;
class ProgressLine;

// What the library found in the file before anything plays: for a decoded file, the decoded data.
struct PlayerFile {
    std::string strAbsolutePath;
    WAVEFORMATEX wfx;
    DWORD dwChannelMask;     // an extensible format's, else 0
    DWORD dwDataSize;        // as the header declares it
    DWORD dwDataPresent;     // as much of it as the file holds
    std::string strDecoded;  // for a decoded file its container and codec ("Ogg Vorbis"), else empty
};

// The channels, rate and bits of the device's primary format.
#define PLAYER_OUTPUT_CHANNELS 2
#define PLAYER_OUTPUT_RATE 44100
#define PLAYER_OUTPUT_BITS 16
// The output's latency: a player answers no keys, and a large device buffer wakes it seldom.
#define PLAYER_OUTPUT_LATENCY_MS 200

// Plays the file and returns the exit code; when it cannot play, the player's own line has been
// written after the library's reports.
int PlayerPlay(const PlayerOptions& options, const PlayerFile& file, ProgressLine* pProgress);

// The player's one line for a file it cannot play: "bexaro-play: cannot play FILE: why".
void PlayerCannotPlay(const std::string& strFile, const std::string& strWhy);
