/*
 * Makes test sounds and measures what the mixer does with them. Tone and Noise compute repeatable
 * samples, PcmFormat and CreateBuffer describe and create a DirectSound buffer that can hold such
 * data, RenderS16 pulls mixed frames back out and LevelDb turns them into a level. The functions
 * keep no state of their own between calls.
 */
#include "tests/support/offline_sound.h"

#include <cmath>

namespace test_support {

WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits, bool isFloat) {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Two channels of 16 bits make 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    return wfx;
}

HRESULT CreateBuffer(IDirectSound8* ds, DWORD flags, const WAVEFORMATEX* format, DWORD bytes,
                     IDirectSoundBuffer** buffer) {
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_WIN32;
    desc.dwFlags = flags;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    return ds->CreateSoundBuffer(&desc, buffer, nullptr);
}

std::vector<int16_t> RenderS16(IDirectSound8* ds, DWORD frames) {
    WAVEFORMATEX f{};
    // Render gets just a pointer and a frame count, so the format must be known to be 16-bit PCM
    // before the vector is sized.
    if (!dsound_test::RenderFormat(ds, &f) || f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample != 16)
        return {};
    std::vector<int16_t> out(static_cast<size_t>(frames) * f.nChannels);
    dsound_test::Render(ds, out.data(), frames);
    return out;
}

std::vector<int16_t> Tone(DWORD frames, WORD channels, double hz, double rate, double amplitude) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * channels);
    for (DWORD i = 0; i < frames; ++i)
        for (WORD c = 0; c < channels; ++c)
            v[i * channels + c] =
                static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> v(bytes);
    for (uint8_t& b : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly.
        b = static_cast<uint8_t>(seed >> 24);
    }
    return v;
}

double LevelDb(const std::vector<int16_t>& samples, int channel, size_t from, size_t frames) {
    double sum = 0;
    for (size_t i = from; i < from + frames; ++i)
        sum += double(samples[2 * i + channel]) * samples[2 * i + channel];
    // A steady value of 1000 has a mean square of 1000000 and gives 60 dB; silence gives minus
    // infinity.
    return 10 * std::log10(sum / frames);
}

const char* MixKernelSetName(dsound_test::MixKernelSet set) {
    switch (set) {
        case dsound_test::MixKernelSet::Avx512:
            return "AVX-512";
        case dsound_test::MixKernelSet::Avx2:
            return "AVX2";
        case dsound_test::MixKernelSet::Sse2:
            return "SSE2";
        case dsound_test::MixKernelSet::Portable:
            return "portable";
    }
    return "?";
}

}  // namespace test_support
