// No decoder in this build: the wave reader takes every file.
#include "soundlib/decoder/decoder.h"

namespace decoder {

HRESULT OpenDecodedFile(const char*, SoundSource** ppSource) {
    *ppSource = nullptr;
    return S_FALSE;
}

}  // namespace decoder
