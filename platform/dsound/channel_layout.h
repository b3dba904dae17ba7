// Buffers of 3 to 8 channels: which speaker each channel is for (the channel mask of an extensible
// format, or the usual order of a plain one) and how it is mixed down to the output's pair.
#pragma once

#include "platform/dsound/formats.h"
#include "platform/dsound/mixer/kernels.h"

namespace dsound_internal {

// The speaker bits of a channel mask, in the order the channels of a frame are for them.
constexpr DWORD DS_SPEAKER_FRONT_LEFT = 0x1, DS_SPEAKER_FRONT_RIGHT = 0x2, DS_SPEAKER_FRONT_CENTER = 0x4,
                DS_SPEAKER_LOW_FREQUENCY = 0x8, DS_SPEAKER_BACK_LEFT = 0x10, DS_SPEAKER_BACK_RIGHT = 0x20,
                DS_SPEAKER_FRONT_LEFT_OF_CENTER = 0x40, DS_SPEAKER_FRONT_RIGHT_OF_CENTER = 0x80,
                DS_SPEAKER_BACK_CENTER = 0x100, DS_SPEAKER_SIDE_LEFT = 0x200, DS_SPEAKER_SIDE_RIGHT = 0x400;

// The mask a plain (not extensible) format of `channels` channels stands for: 3 front left, right
// and centre; 4 quad; 5 and 6 (5.1) with centre, low frequency and back; 7 (6.1) with back centre
// and sides; 8 (7.1) with back and sides. 0 for 1 or 2 channels.
DWORD UsualChannelMask(WORD channels);

// The down-mix of a format of 3 to 8 channels. Channel i is for the i-th speaker bit set in its
// mask (the usual mask when the format has none); front left and right go to their side at 1,
// centres to both and surrounds (back, side, top) to their side at -3 dB, the low-frequency channel
// and channels without a speaker nowhere (ITU-R BS.775); then all of them scaled by one factor so
// that full scale in every channel at once reaches full scale on the louder side at most.
Downmix DownmixFor(const SampleFormat& format);

}  // namespace dsound_internal
