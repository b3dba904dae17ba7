// The decoder's door: a look at the file's header, then libsndfile for what the reader does not play.
#include "soundlib/decoder/decoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/debug/debug_report.h"
#include "soundlib/decoder/byte_source.h"
#include "soundlib/decoder/decoded_source.h"
#include "soundlib/decoder/wave_look.h"

namespace decoder {

namespace {

size_t ReadFd(void* pContext, uint64_t qwOffset, void* p, size_t cb) {
    const ssize_t n = pread(*static_cast<int*>(pContext), p, cb, static_cast<off_t>(qwOffset));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The route of the file at `path`: a file that cannot be opened is the reader's, which reports it.
Route RouteOfFile(const std::string& path) {
    // Regular files only: opening a FIFO would wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Route::kWaveReader;
    struct stat st;
    const Route route = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ChooseRoute(ReadFd, &fd, st.st_size)
                                                                   : Route::kWaveReader;
    close(fd);
    return route;
}

}  // namespace

HRESULT OpenDecodedFile(const char* pszFileName, SoundSource** ppSource) {
    *ppSource = nullptr;
    std::string path(pszFileName);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (RouteOfFile(path) != Route::kDecoder) return S_FALSE;
    std::unique_ptr<ByteSource> pBytes = OpenFileBytes(path);
    if (!pBytes) return S_FALSE;
    return DecodedSource::Open(std::move(pBytes), ppSource);
}

namespace {

// Bytes that are not a file: libsndfile reads them whatever they are, or says why not.
HRESULT OpenDecodedBytes(std::unique_ptr<ByteSource> pBytes, SoundSource** ppSource) {
    if (!pBytes) return E_OUTOFMEMORY;
    const HRESULT hr = DecodedSource::Open(std::move(pBytes), ppSource);
    if (hr != S_FALSE) return hr;
    const std::string strText = std::string("sf_open_virtual: ") + sf_strerror(nullptr);
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", strText.c_str()) == 1) CrtDbgBreak();
    return E_FAIL;
}

}  // namespace

HRESULT OpenDecodedMemory(const void* pData, size_t cbData, SoundSource** ppSource) {
    *ppSource = nullptr;
    return OpenDecodedBytes(MemoryBytes(pData, cbData), ppSource);
}

HRESULT OpenDecodedCallbacks(const SoundFileCallbacks& callbacks, SoundSource** ppSource) {
    *ppSource = nullptr;
    return OpenDecodedBytes(CallbackBytes(callbacks), ppSource);
}

}  // namespace decoder
