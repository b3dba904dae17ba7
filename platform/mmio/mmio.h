/// @file
/// Buffered RIFF file input, the multimedia file functions the wave reader calls.
///
/// Emulates: mmioOpenA (reading only, with a buffer of the platform's own), mmioClose, mmioRead,
/// mmioSeek, mmioGetInfo, mmioSetInfo, mmioAdvance (reading), mmioDescend (at the current position,
/// MMIO_FINDCHUNK, MMIO_FINDRIFF, MMIO_FINDLIST), mmioAscend, mmioFOURCC, MMCKINFO, MMIOINFO.
///
/// Leaves out: writing and creating files, custom I/O procedures, memory files, mmioInstallIOProc,
/// mmioCreateChunk, mmioFlush, mmioRename, mmioSetBuffer, mmioStringToFOURCC, MMIO_PARSE/EXIST/DELETE.
///
/// Differences a caller may notice:
/// - Paths are Windows paths: backslashes become slashes. Only regular files open. The path
///   parameter is const.
/// - Positions are 32-bit unsigned, as in a RIFF file: file bytes past offset 0xFFFFFFFE are not
///   reachable. mmioSeek takes its offset as an unsigned 32-bit value for SEEK_SET and SEEK_CUR (so
///   relative seeks go forward only) and as a signed one for SEEK_END. Its result is the new position's
///   32 bits seen as a LONG: only -1 means failure, and a position of 2^31 or more comes back negative.
/// - The file's length is taken when it is opened; the file must not shrink while it is open (its
///   bytes may be read through a read-only mapping of the file).
/// - A handle is not safe for use by two threads at once.
#pragma once

// Each declaration below is the Windows interface of the same name, as the file comment limits it:
// the reference documents this file as a whole, not them one by one.
/// @cond PLATFORM_DECLARATIONS

#if defined(_WIN32)
// Windows has these interfaces itself: the system's headers declare them.
#include "platform/win32.h"

#include <mmsystem.h>
#else

#include "platform/win32.h"

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

#include "platform/bexaro_export.h"

typedef UINT MMRESULT;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define MMIOERR_BASE 256
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_ACCESSDENIED (MMIOERR_BASE + 12)

// Open flags. Only reading is supported: any write, create or other mode makes mmioOpenA fail.
#define MMIO_READ 0x00000000
#define MMIO_WRITE 0x00000001
#define MMIO_READWRITE 0x00000002
#define MMIO_CREATE 0x00001000
#define MMIO_ALLOCBUF 0x00010000
#define MMIO_DENYNONE 0x00000040

// mmioDescend flags.
#define MMIO_FINDCHUNK 0x0010
#define MMIO_FINDRIFF 0x0020
#define MMIO_FINDLIST 0x0040

#define mmioFOURCC(c0, c1, c2, c3)                                                                    \
    (static_cast<FOURCC>(static_cast<BYTE>(c0)) | (static_cast<FOURCC>(static_cast<BYTE>(c1)) << 8) | \
     (static_cast<FOURCC>(static_cast<BYTE>(c2)) << 16) |                                             \
     (static_cast<FOURCC>(static_cast<BYTE>(c3)) << 24))
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

// A chunk: its id, the size of its data, the form type of a RIFF or LIST chunk, and the file offset
// of its data (for RIFF and LIST the offset of the form type).
typedef struct _MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
} MMCKINFO, *LPMMCKINFO;
typedef const MMCKINFO* LPCMMCKINFO;

// The state of a file's I/O buffer. The bytes pchNext .. pchEndRead are the buffered bytes not yet
// consumed; a caller that reads them directly moves pchNext and hands the state back with
// mmioSetInfo (or mmioAdvance for more). pchBuffer .. pchEndRead is the file from lBufOffset on.
typedef struct _MMIOINFO {
    DWORD dwFlags;
    UINT wErrorRet;     // mmioOpenA's error when it returns null
    LONG cchBuffer;     // capacity of the buffer
    HPSTR pchBuffer;    // first byte of the buffer
    HPSTR pchNext;      // next byte to read
    HPSTR pchEndRead;   // one past the last valid byte
    HPSTR pchEndWrite;  // equal to pchBuffer (no writing)
    LONG lBufOffset;    // file offset of pchBuffer (low 32 bits)
    LONG lDiskOffset;   // file offset of pchEndRead (low 32 bits)
    HMMIO hmmio;
} MMIOINFO, *LPMMIOINFO;
typedef const MMIOINFO* LPCMMIOINFO;

// Opens `pszFileName` for reading at position 0. `pmmioinfo` may be null; when given, only its
// wErrorRet is written (0, or why the open failed). Returns null on failure.
BEXARO_API HMMIO mmioOpenA(LPCSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen);
BEXARO_API MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);

// Reads up to `cch` bytes through the buffer. Returns the count (short at the end of the file), or
// -1 on an error, a negative count or a null destination.
BEXARO_API LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
// Returns the new position, or -1 (position unchanged) when it would be negative or past 0xFFFFFFFE.
// Seeking past the end of the file is allowed; reads there find the end of the file.
BEXARO_API LONG mmioSeek(HMMIO hmmio, LONG lOffset, int iOrigin);

BEXARO_API MMRESULT mmioGetInfo(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT fuInfo);
// Takes pchNext from `pmmioinfo` as the new position; it must lie within the current buffer.
BEXARO_API MMRESULT mmioSetInfo(HMMIO hmmio, LPCMMIOINFO pmmioinfo, UINT fuInfo);
// With MMIO_READ: takes pchNext from `pmmioinfo` (when given) as the position, refills the buffer with
// the bytes from there on and writes the new state back. At the end of the file it succeeds with
// pchNext equal to pchEndRead.
BEXARO_API MMRESULT mmioAdvance(HMMIO hmmio, LPMMIOINFO pmmioinfo, UINT fuAdvance);

// Without a find flag: reads the chunk header at the current position (and a RIFF or LIST chunk's
// form type) and leaves the position at the chunk's data (past the form type). With MMIO_FINDCHUNK
// (ckid), MMIO_FINDRIFF or MMIO_FINDLIST (fccType): reads headers from the current position, skipping
// each other chunk with its pad byte, until one matches. No header is read past the end of
// `pckParent`'s data (when given) or of the file; a chunk found may declare a size that runs past
// either. Returns MMIOERR_CHUNKNOTFOUND when no chunk is found.
BEXARO_API MMRESULT mmioDescend(HMMIO hmmio, LPMMCKINFO pmmcki, LPCMMCKINFO pckParent, UINT fuDescend);
// Moves to the end of the chunk `pmmcki` describes, past its pad byte when its size is odd.
BEXARO_API MMRESULT mmioAscend(HMMIO hmmio, LPMMCKINFO pmmcki, UINT fuAscend);

#endif  // _WIN32
/// @endcond
