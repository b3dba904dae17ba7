// libFuzzer target: the input is written as a wave file and driven through WaveReader: Open, GetSize,
// reads in odd sizes, Seek, ResetFile and reads again. Every byte delivered must be the file's byte at
// that place in the data chunk, and a rewind must deliver the same bytes again.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/debug/debug_report.h"
#include "soundlib/wave_reader.h"
#include "testing/debug/debug_testing.h"
#include "testing/mmio/mmio_testing.h"

namespace {

// A request never asks for more than this, so a chunk that declares 4 GiB costs no memory.
constexpr DWORD FUZZ_MAX_REQUEST = 1u << 16;
constexpr int FUZZ_MAX_READS = 4096;

using fuzz_input::Check;
using fuzz_input::Hash;
using fuzz_input::Rng;

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        std::string pattern =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bexaro-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const int fd = mkstemp(buf.data());
        Check(fd >= 0);
        close(fd);
        std::string p(buf.data());
        atexit([] { unlink(ScratchPath().c_str()); });
        return p;
    }();
    return path;
}

void WriteScratch(const uint8_t* data, size_t size) {
    const int fd = open(ScratchPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Check(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        Check(n > 0);
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Reads from data byte `start` in random odd sizes until the data ends or a read fails, checking each
// byte against the input. Returns the bytes delivered.
std::vector<uint8_t> ReadOn(WaveReader& reader, Rng& rng, const uint8_t* file, size_t fileSize, DWORD start) {
    std::vector<uint8_t> got;
    std::vector<BYTE> buf;
    const uint64_t dataOffset = reader.m_ckDataChunk.dwDataOffset;
    for (int i = 0; i < FUZZ_MAX_READS; ++i) {
        const DWORD want = rng.Next() % 8 == 0 ? 0 : 1 + rng.Next() % (rng.Next() % 2 ? 7 : FUZZ_MAX_REQUEST);
        buf.assign(want + 1, 0xC3);
        const DWORD remaining = reader.m_ckDataChunk.cksize;
        DWORD n = 0xFFFFFFFF;
        const bool withCount = rng.Next() % 4 != 0;
        const HRESULT hr = reader.Read(buf.data(), want, withCount ? &n : nullptr);
        Check(buf[want] == 0xC3);  // nothing past the request
        if (FAILED(hr)) {
            Check(hr == E_FAIL);
            Check(n == (withCount ? 0u : 0xFFFFFFFFu));
            break;
        }
        // The remaining count falls by exactly what was delivered.
        const DWORD delivered = remaining - reader.m_ckDataChunk.cksize;
        if (withCount) Check(n == delivered);
        n = delivered;
        Check(n == std::min(want, remaining));
        for (DWORD k = 0; k < n; ++k) {
            const uint64_t at = dataOffset + start + got.size() + k;
            Check(at < fileSize && buf[k] == file[at]);
        }
        got.insert(got.end(), buf.begin(), buf.begin() + n);
        if (n == 0 && want != 0) break;
    }
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        debug_test::SetSink([](const std::string&) { return 0; });
        return true;
    }();
    (void)quiet;

    Rng rng{Hash(data, size)};
    // Both buffer kinds, with windows small enough that reads cross refills.
    static const size_t windows[] = {0, 1, 3, 16, 4096};
    mmio_test::SetBuffer(windows[rng.Next() % 5], rng.Next() % 2 == 0);

    WriteScratch(data, size);
    WaveReader* reader = new WaveReader;
    const HRESULT hr = reader->Open(ScratchPath().c_str());
    if (FAILED(hr)) {
        Check(hr == E_FAIL);
        // Failed in ReadMMIO: neither remains; failed in ResetFile: both do.
        Check((reader->m_pWaveformat == nullptr) == (reader->m_hFile == nullptr));
        delete reader;
        return 0;
    }
    Check(reader->m_pWaveformat != nullptr && reader->m_hFile != nullptr);
    if (reader->m_pWaveformat->wFormatTag == WAVE_FORMAT_PCM) Check(reader->m_pWaveformat->cbSize == 0);
    const DWORD dwSize = reader->GetSize();
    Check(dwSize == reader->m_ckDataChunk.cksize);

    const std::vector<uint8_t> first = ReadOn(*reader, rng, data, size, 0);
    Check(first.size() <= dwSize);

    const DWORD skip = static_cast<DWORD>(rng.Next() % (static_cast<uint64_t>(dwSize) + 1));
    if (SUCCEEDED(reader->Seek(skip))) {
        const std::vector<uint8_t> after = ReadOn(*reader, rng, data, size, skip);
        Check(after.size() <= dwSize - skip);
    }

    if (SUCCEEDED(reader->ResetFile())) {
        const std::vector<uint8_t> again = ReadOn(*reader, rng, data, size, 0);
        const size_t common = std::min(first.size(), again.size());
        Check(common == 0 || std::memcmp(first.data(), again.data(), common) == 0);
    }
    Check(reader->GetSize() == dwSize);
    reader->Close();
    delete reader;
    return 0;
}
