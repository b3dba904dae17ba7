// Sample formats the software DirectSound mixes: checking a caller's WAVEFORMATEX and describing
// the accepted ones (PCM 8/16/24/32 bits, 32-bit float, either also as WAVE_FORMAT_EXTENSIBLE with
// a channel mask; 1 to 8 channels).
#pragma once

#include "platform/wave_format.h"

namespace dsound_internal {

enum class SampleType { U8, S16, S24, S32, F32 };

struct SampleFormat {
    SampleType type = SampleType::S16;
    WORD channels = 2;
    DWORD rate = 44100;
    WORD blockAlign = 4;
    WORD bits = 16;
    DWORD channelMask = 0;  // an extensible format's; 0 for a plain one
};

// A checked format and the bytes GetFormat hands back (18, or 40 for an extensible one).
struct StoredFormat {
    SampleFormat sample;
    WAVEFORMATEXTENSIBLE wfx{};
    DWORD bytes = sizeof(WAVEFORMATEX);
};

constexpr DWORD DS_RATE_MIN = 100;
constexpr DWORD DS_RATE_MAX = 200000;

constexpr WORD DS_MAX_CHANNELS = 8;

// Checks `wfx` (1 to DS_MAX_CHANNELS channels, DS_RATE_MIN..DS_RATE_MAX Hz, consistent block and
// byte rates).
// An extensible record is read past its first 18 bytes only when its cbSize says 22 or more.
// DSERR_INVALIDPARAM for a null pointer, DSERR_BADFORMAT for anything not mixed here.
HRESULT CheckFormat(const WAVEFORMATEX* wfx, StoredFormat* out);

// The default output format: 44100 Hz, 16 bits, stereo.
StoredFormat DefaultOutputFormat();

}  // namespace dsound_internal
