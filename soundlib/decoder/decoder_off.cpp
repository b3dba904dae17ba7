// No decoder in this build: the wave reader takes every file.
#include "soundlib/decoder/decoder.h"

namespace decoder {

HRESULT OpenDecodedFile(const char*, SoundSource** ppSource) {
    *ppSource = nullptr;
    return S_FALSE;
}

HRESULT OpenDecodedMemory(const void*, size_t, SoundSource** ppSource) {
    *ppSource = nullptr;
    return E_NOTIMPL;
}

HRESULT OpenDecodedCallbacks(const SoundFileCallbacks&, SoundSource** ppSource) {
    *ppSource = nullptr;
    return E_NOTIMPL;
}

}  // namespace decoder
