/// @file
/// Basic Windows types, result codes and helper macros used by the library and the demo.
///
/// Emulates: the integer and handle types, HRESULT codes, LARGE_INTEGER, GUID, RECT/POINT.
///
/// Leaves out: wide-character types, everything unicode, COM apartment functions.
#pragma once

// Each declaration below is the Windows interface of the same name, as the file comment limits it:
// the reference documents this file as a whole, not them one by one.
/// @cond PLATFORM_DECLARATIONS

#if defined(_WIN32)
// Windows has these interfaces itself: the system's headers declare them.
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max stay usable
#endif
#include <windows.h>
#else

#include <cstddef>
#include <cstdint>

#include "platform/bexaro_export.h"

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef int BOOL;
typedef unsigned int UINT;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef char* HPSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BYTE* LPBYTE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;
typedef DWORD COLORREF;
typedef DWORD FOURCC;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;

// Distinct opaque handle types, as the Windows headers declare them.
#define BEXARO_DECLARE_HANDLE(name) \
    struct name##__ {               \
        int unused;                 \
    };                              \
    typedef struct name##__* name
BEXARO_DECLARE_HANDLE(HWND);
BEXARO_DECLARE_HANDLE(HINSTANCE);
BEXARO_DECLARE_HANDLE(HICON);
BEXARO_DECLARE_HANDLE(HBRUSH);
BEXARO_DECLARE_HANDLE(HDC);
BEXARO_DECLARE_HANDLE(HMMIO);
#undef BEXARO_DECLARE_HANDLE
typedef HICON HCURSOR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER;

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const GUID* LPCGUID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

extern BEXARO_API const GUID GUID_NULL;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

// HRESULT values. The casts keep the constants of type HRESULT (signed).
#define BEXARO_HR(v) (static_cast<HRESULT>(static_cast<DWORD>(v)))
#define S_OK BEXARO_HR(0x00000000)
#define S_FALSE BEXARO_HR(0x00000001)
#define E_NOTIMPL BEXARO_HR(0x80004001)
#define E_NOINTERFACE BEXARO_HR(0x80004002)
#define E_POINTER BEXARO_HR(0x80004003)
#define E_FAIL BEXARO_HR(0x80004005)
#define E_UNEXPECTED BEXARO_HR(0x8000FFFF)
#define E_OUTOFMEMORY BEXARO_HR(0x8007000E)
#define E_INVALIDARG BEXARO_HR(0x80070057)
#define CO_E_NOTINITIALIZED BEXARO_HR(0x800401F0)
#define CLASS_E_NOAGGREGATION BEXARO_HR(0x80040110)

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR_T>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR_T>(l) >> 16) & 0xffff))
typedef uintptr_t DWORD_PTR_T;

#define RGB(r, g, b)                                                                                 \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define UNREFERENCED_PARAMETER(p) (void)(p)

#endif  // _WIN32
/// @endcond
