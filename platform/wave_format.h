/// @file
/// Wave format records shared by the file functions and the sound output.
///
/// Emulates: WAVEFORMAT, PCMWAVEFORMAT, WAVEFORMATEX, WAVEFORMATEXTENSIBLE (byte-packed, as in files),
/// the format tags and the PCM / IEEE-float sub-format GUIDs.
///
/// Leaves out: every compressed format's own record.
#pragma once

// Each declaration below is the Windows interface of the same name, as the file comment limits it:
// the reference documents this file as a whole, not them one by one.
/// @cond PLATFORM_DECLARATIONS

#if defined(_WIN32)
// Windows has these interfaces itself: the system's headers declare them.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#else

#include "platform/win32.h"

#include "platform/bexaro_export.h"

#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 3
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
typedef struct waveformat_tag {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
} WAVEFORMAT;

typedef struct pcmwaveformat_tag {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
} PCMWAVEFORMAT;

typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef struct {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
} WAVEFORMATEXTENSIBLE;
#pragma pack(pop)

static_assert(sizeof(WAVEFORMAT) == 14, "WAVEFORMAT is 14 bytes in files");
static_assert(sizeof(PCMWAVEFORMAT) == 16, "PCMWAVEFORMAT is 16 bytes in files");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes in files");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes in files");

// Sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE, as wave files carry them.
extern BEXARO_API const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern BEXARO_API const GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;

#endif  // _WIN32
/// @endcond
