/// @file
/// SoundSource: the data a sound plays, as its buffers take it. A wave file that WaveReader reads is
/// delivered by the reader as it is; every other file (Ogg Vorbis, Opus, FLAC, MP3, AIFF, the
/// wave codecs, ...) is decoded, where the library is built with its decoder.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <cstdint>

#include "platform/bexaro_export.h"
#include "platform/wave_format.h"

class WaveReader;

/// Where a sound's data comes from: the format its buffers take and the bytes of that data, read
/// from the start, from a byte or a frame, and again from the start as often as asked.
///
/// StaticSound and StreamSound each own one (#OpenSoundSource makes it). For a wave file that
/// WaveReader reads, every call is the reader's own (GetWaveReader() gives it), with its reports and
/// its bytes, a partial last block included. For a decoded file the data is PCM of 16 bits where the
/// file has 16 bits or fewer, 32-bit float otherwise, at the file's rate and channels (in the wave
/// order, with a channel mask above two channels), and always whole frames; the end of the decoded
/// data is the end of the data, never a failed Read.
///
/// **Threads.** Not safe for concurrent use: its owner serialises every call (a stream calls its
/// source on its worker and on the device's thread under its lock).
class BEXARO_API SoundSource {
public:
    SoundSource() = default;
    /// Closes what the source opened.
    virtual ~SoundSource();

    /// The format of the data Read delivers; owned by the source, valid while it lives.
    virtual const WAVEFORMATEX* GetFormat() = 0;
    /// Bytes of data. A wave file's declared size; a decoded file's decoded size where the decoder
    /// knows it exactly (IsSizeExact), otherwise an upper bound never below the data, made exact
    /// once a Read has met the end. At most 0xFFFFFFFF rounded down to whole frames: a longer decoded
    /// file plays as much (see GetFrameCount).
    virtual DWORD GetSize() = 0;
    /// Whether GetSize() is the data's exact size.
    virtual BOOL IsSizeExact() = 0;
    /// Frames of data: exact when IsSizeExact(), an upper bound otherwise, and not capped at 4 GiB.
    virtual uint64_t GetFrameCount() = 0;
    /// Back to the first data byte.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED` when nothing is open; `E_FAIL` after a report.
    virtual HRESULT ResetFile() = 0;
    /// Copies the next data bytes, up to `dwBytes` and never more than remain, to `pbDest`. The end
    /// of the data is not a failure: the call then succeeds with fewer bytes, or none.
    /// @return `S_OK`; `CO_E_NOTINITIALIZED`, `E_INVALIDARG` (unreported, `*pdwBytesRead` untouched);
    ///         `E_FAIL` after a report (a wave file that ends before its declared data, see EndedEarly;
    ///         a decoder that cannot go on).
    virtual HRESULT Read(BYTE* pbDest, DWORD dwBytes, DWORD* pdwBytesRead) = 0;
    /// ResetFile, then skips `dwSkipBytes` data bytes (whole frames for decoded data).
    virtual HRESULT Seek(DWORD dwSkipBytes) = 0;
    /// The data byte the next Read starts at.
    virtual DWORD GetPosition() = 0;
    /// Nothing is left to read until the next ResetFile or Seek.
    virtual void EndHere() = 0;
    /// Whether the last Read failed because a wave file ended before its declared data (`*pdwCopied`:
    /// the bytes it delivered before); always FALSE for decoded data.
    virtual BOOL EndedEarly(DWORD* pdwCopied) = 0;
    /// The reader of a wave file read as it is; null for decoded data.
    virtual WaveReader* GetWaveReader() = 0;
    /// The container and codec in a few words: "WAV", "Ogg Vorbis", "FLAC, 24-bit", "IMA ADPCM in WAV".
    virtual const char* GetDescription() = 0;
    /// Makes the size exact where it is a bound (an MP3 file without a length header): decodes to the
    /// end of the data, or to 0x0FFFFFFF bytes (the most a sound held whole takes), whichever comes
    /// first, then goes back to the start. Nothing to do where the size is exact.
    /// @return `S_OK`, or a failed read's or rewind's code.
    virtual HRESULT FindSize();

    /// Reads whole frames: Read of `dwFrames` frames; `*pdwFramesRead` the whole frames delivered.
    HRESULT ReadFrames(void* pDest, DWORD dwFrames, DWORD* pdwFramesRead);
    /// To frame `qwFrame` of the data: ResetFile for 0, else Seek to its first byte.
    /// @return as Seek; `E_INVALIDARG` (unreported) for a frame whose byte is past 0xFFFFFFFF.
    HRESULT SeekFrame(uint64_t qwFrame);

    SoundSource(const SoundSource&) = delete;             ///< Not copyable: it owns an open file.
    SoundSource& operator=(const SoundSource&) = delete;  ///< Not copyable.
};

/// A program's own reader of a sound file's bytes: a file inside a pack file or an archive, say.
///
/// **Threads.** A static sound calls them on the device's thread in its Load (and when it refills a
/// lost buffer); a stream in its Create and Play on the device's thread and, for every refill, on
/// its worker thread, under the stream's lock: they must not call the library. They are never
/// called from two threads at once for one sound. **Lifetime.** Whatever `pUser` points at must stay
/// valid until the sound (or source) that reads it is destroyed; give each sound a reader of its own,
/// as each keeps its own position.
struct SoundFileCallbacks {
    /// Copies up to `cbBytes` bytes from the current position to `pDest` and moves past them.
    /// Returns the count copied, 0 at the end of the file, -1 on failure.
    int64_t (*pfnRead)(void* pUser, void* pDest, int64_t cbBytes);
    /// Moves to byte `qwOffset` from the start of the file. Returns 0, or -1 on failure.
    int (*pfnSeek)(void* pUser, int64_t qwOffset);
    /// The file's size in bytes, or -1 when it is not known.
    int64_t (*pfnSize)(void* pUser);
    /// Passed to every callback.
    void* pUser;
};

/// Opens `pszFileName` (a path as WaveReader::Open takes it) as a sound's data. A RIFF/WAVE file whose
/// "fmt " chunk holds PCM, 32-bit float or an extensible format of those, and any file whose header
/// does not make sense, goes to WaveReader, with its reports; every other file goes to the decoder,
/// and one it cannot read goes to WaveReader too, so that its reports say why.
/// @param pszFileName the file.
/// @param ppSource receives the source, owned by the caller (delete it), or null on failure.
/// @return `S_OK`; `E_INVALIDARG` for a null argument; `E_OUTOFMEMORY` (unreported); or the
///         reader's `Open` failure, after its reports.
BEXARO_API HRESULT OpenSoundSource(const char* pszFileName, SoundSource** ppSource);

/// Opens a sound file held in memory, of any format the decoder reads (every wave file the reader
/// reads among them). The memory is read in place: the caller keeps it alive and unchanged until the
/// source is deleted.
/// @return `S_OK`; `E_INVALIDARG` for a null pointer or no byte; `E_NOTIMPL` where the library is
///         built without its decoder (on Windows); `E_FAIL` after the report "sf_open_virtual: ..."
///         for bytes that are no sound file it reads; `E_OUTOFMEMORY`.
BEXARO_API HRESULT OpenSoundSourceFromMemory(const void* pData, size_t cbData, SoundSource** ppSource);
/// Opens a sound file through a program's own callbacks, as OpenSoundSourceFromMemory does memory.
/// @return as OpenSoundSourceFromMemory (`E_INVALIDARG` for a callback missing).
BEXARO_API HRESULT OpenSoundSourceFromCallbacks(const SoundFileCallbacks* pCallbacks, SoundSource** ppSource);
