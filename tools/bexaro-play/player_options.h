// bexaro-play's command line: the options, their ranges, the usage text and the one-line messages
// for a command line that cannot be played.
#pragma once

#include "platform/win32.h"

#include <string>

// A time on the command line: seconds ("2.5"), or frames with an f ("110250f").
struct PlayerTime {
    bool bGiven = false;
    bool bFrames = false;
    double dValue = 0.0;  // seconds, or a whole number of frames
    // In frames at `dwRate` frames a second, rounded to the nearest frame (at most 2^32 - 1).
    DWORD Frames(DWORD dwRate) const;
};

struct PlayerOptions {
    bool bStatic = false;   // load the whole file into a StaticSound instead of streaming it
    bool bLoop = false;     // until Ctrl+C
    LONG lVolume = 0;       // hundredths of a decibel, -10000 to 0
    LONG lPan = 0;          // hundredths of a decibel, -10000 (right quietened) to 10000
    int nFadeInFrames = 0;  // frames of 1/60 second; streams only
    PlayerTime start;       // where the play starts (the first frame heard)
    PlayerTime loopStart;   // the loop region of a stream (--loop-start, --loop-end): they loop
    PlayerTime loopEnd;
    bool bInfo = false;     // print the format, play nothing
    bool bVerbose = false;  // let the stream's trace lines through
    std::string strFile;    // as the user gave it
};

enum PlayerParse {
    PLAYER_PARSE_PLAY,     // the options are complete
    PLAYER_PARSE_HELP,     // --help or -h: the usage on stdout
    PLAYER_PARSE_VERSION,  // --version: the name and version on stdout
    PLAYER_PARSE_UNKNOWN,  // an unknown option: its line, then the usage, on stderr
    PLAYER_PARSE_BAD,      // anything else wrong: its one line on stderr
};

// Exit codes of the player.
#define PLAYER_EXIT_PLAYED 0
#define PLAYER_EXIT_CANNOT_PLAY 1
#define PLAYER_EXIT_USAGE 2

// Reads argv[1..argc-1] into *pOptions. For PLAYER_PARSE_UNKNOWN and PLAYER_PARSE_BAD, *pstrMessage
// is the line to print (without its line break).
PlayerParse ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions* pOptions,
                               std::string* pstrMessage);

// The usage text, ending with a line break.
const char* PlayerUsage();
