// What the player says about a wave file: the --info text, its duration, and why the library could
// not open, set up or start it (the reason in the player's one line).
#pragma once

#include <string>

#include "platform/wave_format.h"
#include "platform/win32.h"

// Seconds of sound in `dwDataSize` bytes, at the block size and rate the library streams with;
// negative when the format has neither.
double PlayerDurationSeconds(const WAVEFORMATEX& wfx, DWORD dwDataSize);

// The --info lines: the file as named, the format (tag, channels, rate, bits, block size), the data
// size, the duration, and a note when the file has more channels than the output plays.
std::string PlayerInfoText(const std::string& strFile, const WAVEFORMATEX& wfx, DWORD dwDataSize,
                           int nOutputChannels);

// Why the reader could not open the file, from the file system: the system's error text, a folder,
// or a file that is no wave file the library reads.
std::string PlayerOpenFailure(const std::string& strAbsolutePath);
// Why the device could not be initialized.
std::string PlayerDeviceFailure(HRESULT hr);
// Why a file the reader opened could not be loaded, created or started (hr from Load, Create or
// Play).
std::string PlayerSoundFailure(HRESULT hr, const WAVEFORMATEX& wfx, DWORD dwDataSize, int nOutputChannels);
