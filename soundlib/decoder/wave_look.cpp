// The route: the wave reader for what it plays today, the decoder for the rest.
#include "soundlib/decoder/wave_look.h"

#include <algorithm>
#include <cstring>

#include "platform/wave_format.h"

namespace decoder {

namespace {

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The "fmt " chunk's data holds a format that the buffers take, as the reader reads it: its first
// 16 bytes and, for an extensible format, the count and the 22 bytes that follow.
Route RouteForFormat(ReadAt pfnRead, void* pContext, uint64_t qwAt) {
    unsigned char fmt[40];
    const size_t cb = pfnRead(pContext, qwAt, fmt, sizeof fmt);
    if (cb < 16) return Route::kWaveReader;
    const uint16_t wTag = Le16(fmt);
    const uint16_t wBits = Le16(fmt + 14);
    switch (wTag) {
        case WAVE_FORMAT_PCM:
            return Route::kWaveReader;
        case WAVE_FORMAT_IEEE_FLOAT:
            return wBits == 32 ? Route::kWaveReader : Route::kDecoder;
        case WAVE_FORMAT_EXTENSIBLE: {
            if (cb < 40 || Le16(fmt + 16) < 22) return Route::kWaveReader;
            GUID sub;
            std::memcpy(&sub, fmt + 24, sizeof sub);
            if (sub == KSDATAFORMAT_SUBTYPE_PCM) return Route::kWaveReader;
            if (sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
                return wBits == 32 ? Route::kWaveReader : Route::kDecoder;
            return Route::kDecoder;
        }
        default:
            return Route::kDecoder;
    }
}

}  // namespace

Route ChooseRoute(ReadAt pfnRead, void* pContext, uint64_t qwFileSize) {
    unsigned char header[12];
    if (pfnRead(pContext, 0, header, sizeof header) < sizeof header) {
        // Too short for any container: the reader says what is wrong.
        return Route::kWaveReader;
    }
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return Route::kDecoder;

    // The search ends at the end of the RIFF chunk as declared or at the end of the file. A RIFF size
    // of 0 ends it at once: the reader finds no "fmt " chunk, and says so.
    const uint64_t qwEnd = std::min<uint64_t>(8 + static_cast<uint64_t>(Le32(header + 4)), qwFileSize);
    uint64_t qwAt = 12;
    while (qwAt + 8 <= qwEnd) {
        unsigned char chunk[8];
        if (pfnRead(pContext, qwAt, chunk, sizeof chunk) < sizeof chunk) break;
        const uint32_t dwSize = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (dwSize < 16) return Route::kWaveReader;
            return RouteForFormat(pfnRead, pContext, qwAt + 8);
        }
        qwAt += 8 + static_cast<uint64_t>(dwSize) + (dwSize & 1);
    }
    return Route::kWaveReader;
}

}  // namespace decoder
