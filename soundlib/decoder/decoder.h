// The decoder behind SoundSource: every file the wave reader does not play as it is, on libsndfile.
// Private to the library. Built only with BEXARO_DECODER (on by default on Linux, off on Windows,
// where decoder_off.cpp says S_FALSE to everything and the reader takes every file).
#pragma once

#include "soundlib/sound_source.h"

namespace decoder {

// S_OK: *ppSource is the file, decoded. S_FALSE: the file is the wave reader's (its header says so,
// or the decoder cannot read it, or there is no decoder), nothing reported. E_OUTOFMEMORY.
HRESULT OpenDecodedFile(const char* pszFileName, SoundSource** ppSource);

}  // namespace decoder
