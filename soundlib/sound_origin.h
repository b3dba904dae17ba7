// Where a sound's file is: a path, a block of memory or a program's callbacks; the sounds open it
// through one call. Private to the library.
#pragma once

#include "soundlib/sound_source.h"

// The callbacks when they are set, else the memory when it is set, else the path.
inline HRESULT OpenSoundOrigin(const char* pszPath, const void* pData, size_t cbData,
                               const SoundFileCallbacks& callbacks, SoundSource** ppSource) {
    if (callbacks.pfnRead != nullptr) return OpenSoundSourceFromCallbacks(&callbacks, ppSource);
    if (pData != nullptr) return OpenSoundSourceFromMemory(pData, cbData, ppSource);
    return OpenSoundSource(pszPath, ppSource);
}
