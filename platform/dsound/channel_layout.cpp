// Channel masks and down-mix coefficients of buffers of 3 to 8 channels.
#include "platform/dsound/channel_layout.h"

#include <algorithm>
#include <cmath>

namespace dsound_internal {

namespace {

constexpr float HALF_POWER = 0.70710678f;  // -3 dB

struct SpeakerGains {
    DWORD bit;
    float l, r;
};

constexpr SpeakerGains SPEAKERS[] = {
    {DS_SPEAKER_FRONT_LEFT, 1.0f, 0.0f},
    {DS_SPEAKER_FRONT_RIGHT, 0.0f, 1.0f},
    {DS_SPEAKER_FRONT_CENTER, HALF_POWER, HALF_POWER},
    {DS_SPEAKER_LOW_FREQUENCY, 0.0f, 0.0f},
    {DS_SPEAKER_BACK_LEFT, HALF_POWER, 0.0f},
    {DS_SPEAKER_BACK_RIGHT, 0.0f, HALF_POWER},
    {DS_SPEAKER_FRONT_LEFT_OF_CENTER, 1.0f, 0.0f},
    {DS_SPEAKER_FRONT_RIGHT_OF_CENTER, 0.0f, 1.0f},
    {DS_SPEAKER_BACK_CENTER, HALF_POWER, HALF_POWER},
    {DS_SPEAKER_SIDE_LEFT, HALF_POWER, 0.0f},
    {DS_SPEAKER_SIDE_RIGHT, 0.0f, HALF_POWER},
    {0x800, HALF_POWER, HALF_POWER},    // top centre
    {0x1000, HALF_POWER, 0.0f},         // top front left
    {0x2000, HALF_POWER, HALF_POWER},   // top front centre
    {0x4000, 0.0f, HALF_POWER},         // top front right
    {0x8000, HALF_POWER, 0.0f},         // top back left
    {0x10000, HALF_POWER, HALF_POWER},  // top back centre
    {0x20000, 0.0f, HALF_POWER},        // top back right
};

}  // namespace

// Returns 0 for counts outside 3 to 8, which leaves DownmixFor with all gains at zero.
DWORD UsualChannelMask(WORD channels) {
    constexpr DWORD FL = DS_SPEAKER_FRONT_LEFT, FR = DS_SPEAKER_FRONT_RIGHT, FC = DS_SPEAKER_FRONT_CENTER,
                    LFE = DS_SPEAKER_LOW_FREQUENCY, BL = DS_SPEAKER_BACK_LEFT, BR = DS_SPEAKER_BACK_RIGHT,
                    BC = DS_SPEAKER_BACK_CENTER, SL = DS_SPEAKER_SIDE_LEFT, SR = DS_SPEAKER_SIDE_RIGHT;
    switch (channels) {
        case 3:
            return FL | FR | FC;
        case 4:
            return FL | FR | BL | BR;
        case 5:
            return FL | FR | FC | BL | BR;
        case 6:
            return FL | FR | FC | LFE | BL | BR;
        case 7:
            return FL | FR | FC | LFE | BC | SL | SR;
        case 8:
            return FL | FR | FC | LFE | BL | BR | SL | SR;
        default:
            return 0;
    }
}

Downmix DownmixFor(const SampleFormat& format) {
    Downmix mix{};
    const DWORD mask = format.channelMask != 0 ? format.channelMask : UsualChannelMask(format.channels);
    WORD channel = 0;
    for (const SpeakerGains& s : SPEAKERS) {
        if (channel == format.channels || channel == 8) break;
        if ((mask & s.bit) == 0) continue;
        mix.l[channel] = s.l;
        mix.r[channel] = s.r;
        ++channel;
    }
    // Full scale in every channel at once, in phase, sums to the larger side's total: scaled down
    // to full scale, so that no legal file clips. The sums as the mixer makes them (in float, channel
    // by channel) must not round above one either.
    auto louder = [&](float scale) {
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < 8; ++c) {
            l += mix.l[c] * scale;
            r += mix.r[c] * scale;
        }
        return std::max(l, r);
    };
    const float total = louder(1.0f);
    if (total <= 1.0f) return mix;
    float scale = 1.0f / total;
    while (louder(scale) > 1.0f) scale = std::nextafter(scale, 0.0f);
    for (int c = 0; c < 8; ++c) {
        mix.l[c] *= scale;
        mix.r[c] *= scale;
    }
    return mix;
}

}  // namespace dsound_internal
