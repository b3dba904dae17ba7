// Helpers for tests of the sound output: format records, secondary buffers, the offline output's
// mix as 16-bit samples, test signals and their level, and the names of the mixer's loop sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dsound/dsound.h"
#include "testing/dsound/dsound_testing.h"

namespace test_support {

// A consistent PCM (or, with `isFloat`, 32-bit float) format record.
WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits, bool isFloat = false);

// A secondary buffer made with a DSBUFFERDESC of the 32-bit layout.
HRESULT CreateBuffer(IDirectSound8* ds, DWORD flags, const WAVEFORMATEX* format, DWORD bytes,
                     IDirectSoundBuffer** buffer);

// The next `frames` frames of `ds`'s mix (dsound_test::Render) on a 16-bit offline output:
// interleaved samples, frames × channels of them; empty for any other output.
std::vector<int16_t> RenderS16(IDirectSound8* ds, DWORD frames);

// A sine of `hz` at `rate` and `amplitude` (in 16-bit steps), the same in each of `channels`.
std::vector<int16_t> Tone(DWORD frames, WORD channels, double hz, double rate, double amplitude);
// `bytes` bytes of the same pseudo-random sequence for the same `seed`.
std::vector<uint8_t> Noise(size_t bytes, uint32_t seed);
// The RMS level in dB (0 dB: one 16-bit step) of `channel` of interleaved stereo `samples`, over
// `frames` frames from frame `from`.
double LevelDb(const std::vector<int16_t>& samples, int channel, size_t from, size_t frames);

const char* MixKernelSetName(dsound_test::MixKernelSet set);

}  // namespace test_support
