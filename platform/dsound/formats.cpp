// Format checks of the software DirectSound.
#include "platform/dsound/formats.h"

#include <cstring>

#include "platform/dsound/dsound.h"

namespace dsound_internal {

namespace {

// Decides whether a caller's wave format can be mixed and turns an accepted one into a
// StoredFormat. CheckFormat learns from the tag or subformat whether samples are integer or float,
// TypeFor maps that and the bit width to a sample type, and the ranges and derived rates are
// checked last. The result is built in a local and copied out at the end, so a refused format
// leaves the caller's StoredFormat as it was.
bool TypeFor(bool isFloat, WORD bits, SampleType* type) {
    if (isFloat) {
        if (bits != 32) return false;
        *type = SampleType::F32;
        return true;
    }
    switch (bits) {
        case 8:
            *type = SampleType::U8;
            return true;
        case 16:
            *type = SampleType::S16;
            return true;
        case 24:
            *type = SampleType::S24;
            return true;
        case 32:
            *type = SampleType::S32;
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT CheckFormat(const WAVEFORMATEX* wfx, StoredFormat* out) {
    if (wfx == nullptr || out == nullptr) return DSERR_INVALIDPARAM;
    StoredFormat f;
    bool isFloat = false;
    switch (wfx->wFormatTag) {
        case WAVE_FORMAT_PCM:
            break;
        case WAVE_FORMAT_IEEE_FLOAT:
            isFloat = true;
            break;
        case WAVE_FORMAT_EXTENSIBLE: {
            // The pointer promises only 18 bytes; cbSize must cover the other 22 before the
            // 40-byte copy below may read them.
            if (wfx->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return DSERR_BADFORMAT;
            WAVEFORMATEXTENSIBLE ext;
            std::memcpy(&ext, wfx, sizeof ext);
            if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
                isFloat = true;
            } else if (!(ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)) {
                return DSERR_BADFORMAT;
            }
            // Valid bits may be fewer than the container's: 24 in 32 is accepted and then
            // described as plain 32-bit samples.
            const WORD valid = ext.Samples.wValidBitsPerSample;
            if (valid > wfx->wBitsPerSample) return DSERR_BADFORMAT;
            f.wfx = ext;
            f.wfx.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
            f.bytes = sizeof(WAVEFORMATEXTENSIBLE);
            break;
        }
        default:
            return DSERR_BADFORMAT;
    }
    DWORD mask = 0;
    if (f.bytes == sizeof(WAVEFORMATEXTENSIBLE)) mask = f.wfx.dwChannelMask;
    SampleType type;
    if (!TypeFor(isFloat, wfx->wBitsPerSample, &type)) return DSERR_BADFORMAT;
    if (wfx->nChannels < 1 || wfx->nChannels > DS_MAX_CHANNELS) return DSERR_BADFORMAT;
    if (wfx->nSamplesPerSec < DS_RATE_MIN || wfx->nSamplesPerSec > DS_RATE_MAX) return DSERR_BADFORMAT;
    // 6 channels of 24 bits give 18 bytes. The largest case, 8 of 32 bits, gives 32, and its byte
    // rate stays within 6,400,000.
    const DWORD block = static_cast<DWORD>(wfx->nChannels) * wfx->wBitsPerSample / 8;
    if (wfx->nBlockAlign != block) return DSERR_BADFORMAT;
    if (wfx->nAvgBytesPerSec != wfx->nSamplesPerSec * block) return DSERR_BADFORMAT;
    if (f.bytes == sizeof(WAVEFORMATEX)) {
        // A plain record's cbSize is stored as 0 whatever the caller had there, so it cannot make
        // two equal formats differ in a byte comparison.
        std::memcpy(&f.wfx.Format, wfx, sizeof(WAVEFORMATEX) - sizeof(WORD));
        f.wfx.Format.cbSize = 0;
    }
    f.sample.type = type;
    f.sample.channels = wfx->nChannels;
    f.sample.rate = wfx->nSamplesPerSec;
    f.sample.blockAlign = static_cast<WORD>(block);
    f.sample.bits = wfx->wBitsPerSample;
    f.sample.channelMask = mask;
    *out = f;
    return DS_OK;
}

StoredFormat DefaultOutputFormat() {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 44100 * 4;
    StoredFormat f;
    CheckFormat(&wfx, &f);
    return f;
}

}  // namespace dsound_internal
