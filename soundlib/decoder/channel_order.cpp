// Vorbis and Opus files (Opus's mapping family 1 uses Vorbis's order) put the centre between the
// fronts and the low-frequency channel last; these tables put their channels in the wave order of
// the usual masks, which the mixer's downmix expects.
#include "soundlib/decoder/channel_order.h"

namespace decoder {

uint32_t UsualChannelMask(int nChannels) {
    switch (nChannels) {
        case 3:
            return 0x7;  // FL FR FC
        case 4:
            return 0x33;  // FL FR BL BR
        case 5:
            return 0x37;  // FL FR FC BL BR
        case 6:
            return 0x3F;  // FL FR FC LFE BL BR
        case 7:
            return 0x70F;  // FL FR FC LFE BC SL SR
        case 8:
            return 0x63F;  // FL FR FC LFE BL BR SL SR
        default:
            return 0;
    }
}

bool VorbisToWaveOrder(int nChannels, int* pnSource) {
    // Vorbis: 3 L C R; 4 FL FR RL RR; 5 FL C FR RL RR; 6 FL C FR RL RR LFE;
    // 7 FL C FR SL SR RC LFE; 8 FL C FR SL SR RL RR LFE.
    static const int k3[] = {0, 2, 1};
    static const int k5[] = {0, 2, 1, 3, 4};
    static const int k6[] = {0, 2, 1, 5, 3, 4};
    static const int k7[] = {0, 2, 1, 6, 5, 3, 4};
    static const int k8[] = {0, 2, 1, 7, 5, 6, 3, 4};
    const int* pn = nullptr;
    switch (nChannels) {
        case 3:
            pn = k3;
            break;
        case 5:
            pn = k5;
            break;
        case 6:
            pn = k6;
            break;
        case 7:
            pn = k7;
            break;
        case 8:
            pn = k8;
            break;
        default:
            return false;
    }
    for (int i = 0; i < nChannels; ++i) pnSource[i] = pn[i];
    return true;
}

}  // namespace decoder
