// The decoder behind SoundSource: every file the wave reader does not play as it is, on libsndfile.
// Private to the library. Built only with BEXARO_DECODER (on by default on Linux, off on Windows,
// where decoder_off.cpp says S_FALSE to everything and the reader takes every file).
#pragma once

#include <cstddef>

#include "soundlib/sound_source.h"

namespace decoder {

// S_OK: *ppSource is the file, decoded. S_FALSE: the file is the wave reader's (its header says so,
// or the decoder cannot read it, or there is no decoder), nothing reported. E_OUTOFMEMORY.
HRESULT OpenDecodedFile(const char* pszFileName, SoundSource** ppSource);
// The bytes in memory or behind a program's callbacks, whatever their format: S_OK; E_FAIL after a
// report for bytes libsndfile cannot read; E_OUTOFMEMORY; E_NOTIMPL without a decoder.
HRESULT OpenDecodedMemory(const void* pData, size_t cbData, SoundSource** ppSource);
HRESULT OpenDecodedCallbacks(const SoundFileCallbacks& callbacks, SoundSource** ppSource);

}  // namespace decoder
