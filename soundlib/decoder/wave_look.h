// The light look at a file's header that chooses between the wave reader and the decoder. Private
// to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace decoder {

enum class Route {
    kWaveReader,  // a RIFF/WAVE file whose format the buffers take, or whose header makes no sense
    kDecoder,     // another container, or a RIFF/WAVE file of another format (a codec, 64-bit float)
};

// Reads a file's bytes: up to `cb` at `qwOffset` into `p`, the count read (0 past the end).
using ReadAt = size_t (*)(void* pContext, uint64_t qwOffset, void* p, size_t cb);

// The route for a file of `qwFileSize` bytes. A "fmt " chunk is found as the wave reader finds it:
// a search from offset 12, past any other chunk, up to the end of the RIFF chunk or of the file.
Route ChooseRoute(ReadAt pfnRead, void* pContext, uint64_t qwFileSize);

}  // namespace decoder
