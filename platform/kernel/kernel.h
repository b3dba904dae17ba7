/// @file
/// Kernel objects and services of the Windows API, over POSIX threads and CLOCK_MONOTONIC.
///
/// Emulates: events (auto- and manual-reset), threads whose handle is signalled when they end,
/// WaitForSingleObject / WaitForMultipleObjects (wait-any and wait-all, time-outs), recursive
/// critical sections, Sleep, CloseHandle, the performance counter, GetCommandLineA.
///
/// Leaves out: named objects, mutexes, semaphores, APCs, alertable waits, thread suspension.
///
/// Handles are counted: an object lives while a handle, a waiter or another holder keeps it, and a
/// closed or unknown handle makes every call fail harmlessly.
#pragma once

// Each declaration below is the Windows interface of the same name, as the file comment limits it:
// the reference documents this file as a whole, not them one by one.
/// @cond PLATFORM_DECLARATIONS

#if defined(_WIN32)
// Windows has these interfaces itself: the system's headers declare them.
#include "platform/win32.h"
#else

#include "platform/win32.h"

#include <pthread.h>

#include "platform/bexaro_export.h"

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000
#define WAIT_ABANDONED_0 0x00000080
#define WAIT_TIMEOUT 0x00000102
#define WAIT_FAILED 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

BEXARO_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                               LPCSTR lpName);
BEXARO_API BOOL SetEvent(HANDLE hEvent);
BEXARO_API BOOL ResetEvent(HANDLE hEvent);

BEXARO_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId);
BEXARO_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
#define STILL_ACTIVE 259

BEXARO_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any returns WAIT_OBJECT_0 + the lowest signalled index and consumes that one auto-reset event.
BEXARO_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                        DWORD dwMilliseconds);

BEXARO_API BOOL CloseHandle(HANDLE hObject);

BEXARO_API void Sleep(DWORD dwMilliseconds);

// Recursive, as on Windows: the owning thread may enter again and leaves as often as it entered.
typedef struct _CRITICAL_SECTION {
    pthread_mutex_t mutex;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

BEXARO_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BEXARO_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BEXARO_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BEXARO_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BEXARO_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Counts per second and the current count: CLOCK_MONOTONIC in nanoseconds (or the test's fake).
BEXARO_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
BEXARO_API BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);

// The command line in Windows form: the executable's absolute path with backslashes for slashes,
// in double quotes when it holds a space, then the arguments separated by spaces.
BEXARO_API LPSTR GetCommandLineA();

BEXARO_API DWORD GetCurrentThreadId();

#endif  // _WIN32
/// @endcond
