// WaveReader: opens one RIFF/WAVE file, reads its format into a WAVEFORMATEX block and delivers the
// bytes of its "data" chunk from the start, from an offset, or again from the start.
// Not safe for concurrent use: its owners serialise every call.
#pragma once

#include "platform/bexaro_export.h"
#include "platform/mmio/mmio.h"
#include "platform/wave_format.h"
#include "platform/win32.h"

class BEXARO_API WaveReader {
public:
    WaveReader();
    ~WaveReader();

    // Opens the file, reads its format and stands at the first data byte. A file already open is
    // closed first.
    HRESULT Open(const char* pszFileName);
    // Declared size of the data chunk in bytes, as recorded by the last successful Open.
    DWORD GetSize();
    // Back to the first data byte; the remaining count becomes the declared data size. On failure the
    // file stands where it stood before the call (at the data byte after those delivered), with the
    // remaining count as it was; when even that position cannot be reached, nothing remains to read.
    HRESULT ResetFile();
    // Copies up to dwBytes data bytes (never more than remain) to pbDest, which has room for dwBytes.
    HRESULT Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead);
    // ResetFile, then skips dwSkipBytes data bytes. When the ResetFile fails the file stands where it
    // stood before the call, as above; when the skip fails it stands at the first data byte.
    HRESULT Seek(DWORD dwSkipBytes);
    // Closes the file if one is open; the format block and the data size stay.
    HRESULT Close();
    // The format-reading step of Open.
    HRESULT ReadMMIO();

    WAVEFORMATEX* m_pWaveformat;  // owned; null until a successful ReadMMIO and after a failed one
    HMMIO m_hFile;
    MMCKINFO m_ckRiffChunk;
    MMCKINFO m_ckDataChunk;  // cksize: the data bytes not yet delivered
    DWORD m_dwDataSize;

private:
    // After a failed reset: the data chunk record as it was, and the file at the byte it implies.
    void RestorePosition(const MMCKINFO& ckBefore);
};
