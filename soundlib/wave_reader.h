/// @file
/// WaveReader: opens one RIFF/WAVE file, reads its format into a WAVEFORMATEX block and delivers the
/// bytes of its "data" chunk from the start, from an offset, or again from the start.
#pragma once

#include "platform/win32.h"

#include "platform/bexaro_export.h"
#include "platform/mmio/mmio.h"
#include "platform/wave_format.h"

/// One RIFF/WAVE file open for reading: its format and the bytes of its "data" chunk.
///
/// The sounds use one each (StaticSound reads its file whole, StreamSound a segment at a time); a
/// program may use one on its own to look into a file. The reader accepts any "fmt " chunk of at least
/// 16 bytes and any "data" chunk, in either order, skipping every other chunk; it checks nothing in
/// the format beyond that, so channel counts, rates and sample sizes are for the caller (and the sound
/// output) to judge. A data chunk that claims more bytes than the file holds opens, and the Read that
/// reaches the end of the file fails.
///
/// Every failure that the reader detects is reported in one line (the failed step's name, such as
/// "mmioDescend", then the operation's, such as "ReadMMIO": see @ref reports) and returns `E_FAIL`;
/// calls made in the wrong state or with a null pointer return `CO_E_NOTINITIALIZED` or `E_INVALIDARG`
/// without a report.
///
/// **Threads.** Not safe for concurrent use: its owner serialises every call (a stream calls its
/// reader under its lock). **Lifetime.** Create it with `new` or on the stack; its destructor is not
/// virtual and closes the file.
class BEXARO_API WaveReader {
public:
    /// An empty reader: no file, no format block, GetSize() 0.
    WaveReader();
    /// Closes the file and frees the format block.
    ~WaveReader();

    /// Opens the file, reads its format into #m_pWaveformat and stands at the first data byte.
    /// A file already open is closed first.
    /// @param pszFileName the file's path, relative to the working directory or absolute;
    ///        backslashes are taken as folder separators.
    /// @return `S_OK`; `E_INVALIDARG` for a null name (unreported); `E_FAIL` for a missing, unreadable
    ///         or malformed file, reported by the step that failed and then "ReadMMIO" (no file and no
    ///         format block afterwards), or "ResetFile" when there is no "data" chunk (the file then
    ///         stays open with its format).
    HRESULT Open(const char* pszFileName);
    /// The declared size of the data chunk in bytes, as recorded by the last successful Open; 0 until
    /// then. Reads and seeks do not change it.
    DWORD GetSize();
    /// Back to the first data byte; the remaining count becomes the declared data size.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` when no file is open (unreported); `E_FAIL` after
    ///         reporting "mmioSeek" or "mmioDescend". On failure the file stands where it stood before
    ///         the call (at the data byte after those delivered), with the remaining count as it was;
    ///         when even that position cannot be reached, nothing remains to read.
    HRESULT ResetFile();
    /// Copies the next data bytes, up to `dwBytes` and never more than remain, to `pbDest`.
    /// The end of the data is not a failure: the call then succeeds with fewer bytes, or with none.
    /// @param pbDest the destination, with room for `dwBytes` bytes.
    /// @param dwBytes the most bytes to copy.
    /// @param pdwBytesRead receives the count copied (0 on failure); may be null.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` when no file is open, `E_INVALIDARG` for a null `pbDest`
    ///         (both unreported, `*pdwBytesRead` untouched); `E_FAIL` when the file ends before the
    ///         declared data size or cannot be read ("mmioinfo.pchNext", "mmioAdvance", ... reported).
    ///         After a failure the position is undefined until the next ResetFile or Seek.
    HRESULT Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead);
    /// Whether the last Read failed because the file ended before the declared data size (its
    /// "mmioinfo.pchNext" failure): then TRUE, and `*pdwCopied` (when not null) receives the bytes that
    /// call did put into the caller's memory, the data the file holds from where the read started.
    /// FALSE after any other Read, successful or not, and before the first.
    BOOL EndedEarly(DWORD* pdwCopied) const;
    /// ResetFile, then skips `dwSkipBytes` data bytes, so that the next Read starts at that data byte.
    /// @param dwSkipBytes data bytes to skip; keep it within GetSize().
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` when no file is open (unreported); `E_FAIL` after
    ///         reporting "ResetFile" (the file then stands where it stood before the call, as for
    ///         ResetFile) or "mmioSeek" (it then stands at the first data byte).
    HRESULT Seek(DWORD dwSkipBytes);
    /// Closes the file if one is open; the format block and the data size stay.
    /// @return always `S_OK`, also when no file was open.
    HRESULT Close();
    /// The format-reading step of Open: reads the RIFF header and the "fmt " chunk into a new
    /// #m_pWaveformat. Not meant to be called on its own.
    /// @return `S_OK`, or `E_FAIL` after reporting the step that failed.
    HRESULT ReadMMIO();

    /// The file's format: 18 + `cbSize` bytes (`cbSize` 0 for PCM), owned by the reader and freed by
    /// its destructor or the next Open. Null until a successful Open and after a failed one; read it,
    /// do not free it.
    WAVEFORMATEX* m_pWaveformat;
    HMMIO m_hFile;           ///< the open file; null when none is open
    MMCKINFO m_ckRiffChunk;  ///< the file's RIFF chunk, as Open found it
    MMCKINFO m_ckDataChunk;  ///< the data chunk; its `cksize` counts the data bytes not yet delivered
    DWORD m_dwDataSize;      ///< the data chunk's declared size, recorded by the last successful Open

private:
    BOOL m_bEndedEarly = FALSE;     // the last Read met the end of the file
    DWORD m_dwCopiedBeforeEnd = 0;  // and copied this much before it
    // After a failed reset: the data chunk record as it was, and the file at the byte it implies.
    void RestorePosition(const MMCKINFO& ckBefore);
};
