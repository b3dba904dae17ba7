// What the player says about a wave file: the --info text, its duration, and why the library could
// not open, set up or start it (the reason in the player's one line).
#pragma once

#include "platform/win32.h"

#include <string>

#include "platform/wave_format.h"

// Seconds of sound in `dwDataSize` bytes, at the block size and rate the library streams with;
// negative when the format has neither.
double PlayerDurationSeconds(const WAVEFORMATEX& wfx, DWORD dwDataSize);

// The most channels the library mixes; 3 and more are mixed down to the output's pair.
#define PLAYER_MAX_CHANNELS 8

// The speakers of a file's channels: for 3 and more the layout's usual name when it has one ("5.1",
// "quad", ...) and each channel's speaker in order, from the channel mask of an extensible format
// (`dwChannelMask`, 0 when the file has none) or the usual order of a plain one.
std::string PlayerChannelLayout(WORD wChannels, DWORD dwChannelMask);

// The data bytes a file holds of the `dwDeclared` its header declares from file offset
// `dwDataOffset`: fewer when the file ends first (cut short, or its writer never set the size).
DWORD PlayerDataPresent(const std::string& strAbsolutePath, DWORD dwDataOffset, DWORD dwDeclared);

// The --info lines: the file as named, for a decoded file its container and codec (`strDecoded`,
// empty for a wave file the reader plays as it is), the format (tag, channels, rate, bits, block
// size: for a decoded file the decoded data's), the data size, the duration, the data present and
// its duration when the file holds less than declared; for 3 and more channels the layout and that
// it is mixed down to the output's channels, and a note when the file has more channels than the
// library mixes.
std::string PlayerInfoText(const std::string& strFile, const WAVEFORMATEX& wfx, DWORD dwChannelMask,
                           DWORD dwDataSize, DWORD dwDataPresent, int nOutputChannels,
                           const std::string& strDecoded = std::string());

// `strFile` for the player's one line: control characters (a newline, say) as \n, \r, \t or \xHH,
// so that the line stays one line; every other byte as it is.
std::string PlayerLineName(const std::string& strFile);

// Why the reader could not open the file, from the file system: the system's error text, a folder,
// or a file that is no wave file the library reads.
std::string PlayerOpenFailure(const std::string& strAbsolutePath);
// Why the device could not be initialized.
std::string PlayerDeviceFailure(HRESULT hr);
// Why a file the reader opened could not be loaded, created or started (hr from Load, Create or
// Play; `bStatic` for Load).
std::string PlayerSoundFailure(HRESULT hr, const WAVEFORMATEX& wfx, DWORD dwDataSize, bool bStatic = false);
