// Channel orders: Vorbis and Opus files keep their channels in Vorbis order, the sounds' buffers in
// the wave order of their channel mask. Private to the decoder.
#pragma once

#include <cstdint>

namespace decoder {

constexpr int kMaxMappedChannels = 8;

// The channel mask of the usual layout for a count of channels (3.0, quad, 5.0, 5.1, 6.1, 7.1);
// 0 for 1, 2 and more than 8.
uint32_t UsualChannelMask(int nChannels);

// For a Vorbis-ordered frame of `nChannels` channels, pnSource[i] receives the Vorbis channel that
// wave channel i takes. False (and nothing to do) where the two orders agree or for more than 8.
bool VorbisToWaveOrder(int nChannels, int* pnSource);

}  // namespace decoder
