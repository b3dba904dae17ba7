// WaveReader: the RIFF/WAVE reader over the buffered multimedia file functions. Data goes from the
// I/O buffer straight into the caller's memory, one block copy per buffered run.
#include "soundlib/wave_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/debug/debug_report.h"
#include "soundlib/wave_reader_hook.h"

// The test hook (wave_reader_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<wave_reader_internal::TestHook*> wave_reader_internal::g_pTestHook{nullptr};

namespace {

// The texts print the code with %x: it goes as the unsigned int that takes (HRESULT is a long on Windows).
HRESULT ReportError(const char* text, HRESULT hr) {
    if (CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, text, static_cast<unsigned int>(hr)) == 1) CrtDbgBreak();
    return hr;
}

// Every format block comes from here, so tests can make it fail.
WAVEFORMATEX* AllocateFormatBlock(size_t cbBlock) {
    if (wave_reader_internal::Fails(wave_reader_internal::Op::AllocateFormat)) return nullptr;
    // WAVEFORMATEX is byte-packed, so a byte block holds it at any address.
    return reinterpret_cast<WAVEFORMATEX*>(new (std::nothrow) BYTE[cbBlock]);
}

void FreeFormatBlock(WAVEFORMATEX*& pwfx) {
    delete[] reinterpret_cast<BYTE*>(pwfx);
    pwfx = nullptr;
}

}  // namespace

WaveReader::WaveReader()
    : m_pWaveformat(nullptr), m_hFile(nullptr), m_ckRiffChunk{}, m_ckDataChunk{}, m_dwDataSize(0) {}

WaveReader::~WaveReader() {
    Close();
    FreeFormatBlock(m_pWaveformat);
}

HRESULT WaveReader::Open(const char* pszFileName) {
    if (pszFileName == nullptr) return E_INVALIDARG;

    // A second Open would otherwise leak the first file's handle; its data chunk is not this file's.
    Close();
    if (m_pWaveformat != nullptr) FreeFormatBlock(m_pWaveformat);
    m_ckDataChunk = MMCKINFO{};

    // Not tested here: a file that cannot be opened fails at the first descent in ReadMMIO.
    // Windows declares the path non-const: only MMIO_PARSE and MMIO_EXIST write into it, never used here.
    m_hFile = mmioOpenA(const_cast<LPSTR>(pszFileName), nullptr, MMIO_ALLOCBUF | MMIO_READ);

    HRESULT hr = ReadMMIO();
    if (FAILED(hr)) {
        if (m_hFile != nullptr) mmioClose(m_hFile, 0);
        m_hFile = nullptr;
        return ReportError("ReadMMIO", hr);
    }

    hr = ResetFile();
    if (FAILED(hr)) return ReportError("ResetFile", hr);

    m_dwDataSize = m_ckDataChunk.cksize;
    return S_OK;
}

HRESULT WaveReader::ReadMMIO() {
    MMCKINFO ckInfo;
    PCMWAVEFORMAT pcmWaveFormat;

    if (m_pWaveformat != nullptr) FreeFormatBlock(m_pWaveformat);

    if (mmioDescend(m_hFile, &m_ckRiffChunk, nullptr, 0) != 0) return ReportError("mmioDescend", E_FAIL);

    if (m_ckRiffChunk.ckid != FOURCC_RIFF || m_ckRiffChunk.fccType != mmioFOURCC('W', 'A', 'V', 'E'))
        return ReportError("mmioFOURCC", E_FAIL);

    ckInfo.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(m_hFile, &ckInfo, &m_ckRiffChunk, MMIO_FINDCHUNK) != 0)
        return ReportError("mmioDescend", E_FAIL);

    if (ckInfo.cksize < static_cast<DWORD>(sizeof(PCMWAVEFORMAT)))
        return ReportError("sizeof(PCMWAVEFORMAT)", E_FAIL);

    if (mmioRead(m_hFile, reinterpret_cast<HPSTR>(&pcmWaveFormat), sizeof(pcmWaveFormat)) !=
        static_cast<LONG>(sizeof(pcmWaveFormat)))
        return ReportError("mmioRead", E_FAIL);

    if (pcmWaveFormat.wf.wFormatTag == WAVE_FORMAT_PCM) {
        m_pWaveformat = AllocateFormatBlock(sizeof(WAVEFORMATEX));
        if (m_pWaveformat == nullptr) return ReportError("m_pWaveformat", E_FAIL);
        std::memcpy(m_pWaveformat, &pcmWaveFormat, sizeof(pcmWaveFormat));
        m_pWaveformat->cbSize = 0;
    } else {
        WORD cbExtraBytes = 0;
        if (mmioRead(m_hFile, reinterpret_cast<HPSTR>(&cbExtraBytes), sizeof(WORD)) !=
            static_cast<LONG>(sizeof(WORD)))
            return ReportError("mmioRead", E_FAIL);

        m_pWaveformat = AllocateFormatBlock(sizeof(WAVEFORMATEX) + cbExtraBytes);
        if (m_pWaveformat == nullptr) return ReportError("new", E_FAIL);
        std::memcpy(m_pWaveformat, &pcmWaveFormat, sizeof(pcmWaveFormat));
        m_pWaveformat->cbSize = cbExtraBytes;

        HPSTR pExtra = reinterpret_cast<HPSTR>(m_pWaveformat) + sizeof(WAVEFORMATEX);
        if (mmioRead(m_hFile, pExtra, cbExtraBytes) != static_cast<LONG>(cbExtraBytes)) {
            FreeFormatBlock(m_pWaveformat);
            return ReportError("mmioRead", E_FAIL);
        }
    }

    // The reads above are not bounded by the chunk's declared size; the ascent goes to its end anyway.
    if (mmioAscend(m_hFile, &ckInfo, 0) != 0) {
        FreeFormatBlock(m_pWaveformat);
        return ReportError("mmioAscend", E_FAIL);
    }

    return S_OK;
}

DWORD WaveReader::GetSize() { return m_dwDataSize; }

HRESULT WaveReader::ResetFile() {
    if (m_hFile == nullptr) return CO_E_NOTINITIALIZED;

    // A failed reset puts the file back at the data byte that follows those delivered, with the
    // remaining count as it was, so that a caller who reads on anyway reads sound data and never the
    // chunks that lie before it. A reader that has not yet found its data has nothing to go back to.
    const MMCKINFO ckBefore = m_ckDataChunk;

    // To the first sub-chunk, just past the form type.
    if (mmioSeek(m_hFile, static_cast<LONG>(m_ckRiffChunk.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1) {
        RestorePosition(ckBefore);
        return ReportError("mmioSeek", E_FAIL);
    }

    // The header is read afresh each time, so cksize is the whole declared size again.
    m_ckDataChunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(m_hFile, &m_ckDataChunk, &m_ckRiffChunk, MMIO_FINDCHUNK) != 0) {
        RestorePosition(ckBefore);
        return ReportError("mmioDescend", E_FAIL);
    }

    return S_OK;
}

void WaveReader::RestorePosition(const MMCKINFO& ckBefore) {
    m_ckDataChunk = ckBefore;
    // A data offset of 0 is no data chunk's: none has been found yet.
    if (ckBefore.dwDataOffset == 0) return;
    const uint64_t qwPosition = static_cast<uint64_t>(ckBefore.dwDataOffset) +
                                (m_dwDataSize - std::min(m_dwDataSize, ckBefore.cksize));
    // Where that cannot be reached, nothing is left to read: no byte comes from an unknown position.
    if (qwPosition > 0xFFFFFFFEu ||
        mmioSeek(m_hFile, static_cast<LONG>(static_cast<DWORD>(qwPosition)), SEEK_SET) == -1)
        m_ckDataChunk.cksize = 0;
}

HRESULT WaveReader::Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead) {
    if (m_hFile == nullptr) return CO_E_NOTINITIALIZED;
    if (pbDest == nullptr) return E_INVALIDARG;

    if (pdwBytesRead != nullptr) *pdwBytesRead = 0;
    m_bEndedEarly = FALSE;
    m_dwCopiedBeforeEnd = 0;

    MMIOINFO mmioinfoIn;
    if (mmioGetInfo(m_hFile, &mmioinfoIn, 0) != 0) return ReportError("mmioGetInfo", E_FAIL);

    DWORD cbDataIn = dwBytes;
    if (cbDataIn > m_ckDataChunk.cksize) cbDataIn = m_ckDataChunk.cksize;
    m_ckDataChunk.cksize -= cbDataIn;

    DWORD cbCopied = 0;
    DWORD cbLeft = cbDataIn;
    while (cbLeft > 0) {
        if (mmioinfoIn.pchNext != mmioinfoIn.pchEndRead) {
            const size_t cbBuffered = static_cast<size_t>(mmioinfoIn.pchEndRead - mmioinfoIn.pchNext);
            const DWORD cbRun = static_cast<DWORD>(std::min<size_t>(cbLeft, cbBuffered));
            std::memcpy(pbDest + cbCopied, mmioinfoIn.pchNext, cbRun);
            cbCopied += cbRun;
            cbLeft -= cbRun;
            mmioinfoIn.pchNext += cbRun;
        }
        if (cbLeft == 0) break;

        if (mmioAdvance(m_hFile, &mmioinfoIn, MMIO_READ) != 0) return ReportError("mmioAdvance", E_FAIL);

        // The refill brought nothing: the file ended before the declared data size.
        if (mmioinfoIn.pchNext == mmioinfoIn.pchEndRead) {
            m_bEndedEarly = TRUE;
            m_dwCopiedBeforeEnd = cbCopied;
            return ReportError("mmioinfo.pchNext", E_FAIL);
        }
    }

    if (mmioSetInfo(m_hFile, &mmioinfoIn, 0) != 0) return ReportError("mmioSetInfo", E_FAIL);

    if (pdwBytesRead != nullptr) *pdwBytesRead = cbDataIn;
    return S_OK;
}

BOOL WaveReader::EndedEarly(DWORD* pdwCopied) const {
    if (pdwCopied != nullptr) *pdwCopied = m_bEndedEarly ? m_dwCopiedBeforeEnd : 0;
    return m_bEndedEarly;
}

HRESULT WaveReader::Seek(DWORD dwSkipBytes) {
    if (m_hFile == nullptr) return CO_E_NOTINITIALIZED;

    if (FAILED(ResetFile())) return ReportError("ResetFile", E_FAIL);

    // The offset is unsigned and only -1 means failure: data past 2 GiB yields a negative LONG position.
    if (mmioSeek(m_hFile, static_cast<LONG>(dwSkipBytes), SEEK_CUR) == -1)
        return ReportError("mmioSeek", E_FAIL);

    // Clamped, so a skip past the data leaves nothing to read instead of wrapping the count around.
    m_ckDataChunk.cksize -= std::min(dwSkipBytes, m_ckDataChunk.cksize);
    return S_OK;
}

HRESULT WaveReader::Close() {
    if (m_hFile != nullptr) mmioClose(m_hFile, 0);
    m_hFile = nullptr;
    return S_OK;
}
