// ByteSource: the bytes of an encoded file, as libsndfile's virtual I/O reads them: a file, a block of
// memory, or a program's own callbacks. Private to the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "soundlib/sound_source.h"

namespace decoder {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes in all; -1 when unknown.
    virtual int64_t Size() = 0;
    // To byte `qwOffset` from the start; false when it cannot.
    virtual bool SeekTo(int64_t qwOffset) = 0;
    // Up to `cb` bytes; the count read, 0 at the end, -1 on failure.
    virtual int64_t Read(void* p, int64_t cb) = 0;
    virtual int64_t Tell() = 0;
};

// The file at `strPath` (backslashes taken as slashes, as mmioOpenA does); null when it cannot be
// opened as a regular file.
std::unique_ptr<ByteSource> OpenFileBytes(const std::string& strPath);
// `cb` bytes at `p`, which the caller keeps alive and unchanged while the source lives.
std::unique_ptr<ByteSource> MemoryBytes(const void* p, size_t cb);
// A program's callbacks (all three set).
std::unique_ptr<ByteSource> CallbackBytes(const SoundFileCallbacks& callbacks);

}  // namespace decoder
