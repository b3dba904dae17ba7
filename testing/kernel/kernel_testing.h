// Test seams of the kernel emulation: a fake performance counter, a counting Sleep, a replaceable
// command line, and a way to wait until a thread is blocked in a wait with nothing signalled.
// Part of bexaro::testing, which only test programs link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_hook.h"

namespace kernel_test {

using Op = kernel_internal::Op;

// After `skip` more calls of `op` that work, the next `count` calls fail (count < 0: every call from
// then on): CreateEventA and CreateThread return null, making nothing. A setting for an operation
// outside Op does nothing (and its CallCount is 0).
void InjectFailure(Op op, int skip = 0, int count = 1);
// Calls of `op` since the last Reset (failed ones included).
int CallCount(Op op);

// Replaces the performance counter: QueryPerformanceFrequency gives `frequency`, and
// QueryPerformanceCounter gives the value set here, until Reset.
void InstallFakeCounter(int64_t frequency, int64_t start = 0);
void SetFakeCounter(int64_t value);
void AdvanceFakeCounter(int64_t delta);

// Counting Sleep: until Reset, Sleep does not sleep; it counts the calls and milliseconds (from 0 at
// each install) and calls `onSleep` (may be empty) with the requested time.
void InstallCountingSleep(std::function<void(DWORD)> onSleep = {});
int SleepCalls();
uint64_t SleptMilliseconds();

// Replaces what GetCommandLineA returns (nullptr: back to the real one).
void SetCommandLine(const char* commandLine);

// No injected failure and no call counted; back to the real counter, the real Sleep (its counts 0)
// and the real command line.
void Reset();

// Blocks until the thread of `thread` (a handle from CreateThread) waits in WaitForSingleObject or
// WaitForMultipleObjects with none of its handles signalled, or until it has ended. Returns false
// when `timeoutMs` passes first. A SetEvent that wakes the thread clears the blocked state at once,
// so "SetEvent; WaitUntilBlocked" returns only after the thread has handled the event and waits again.
bool WaitUntilBlocked(HANDLE thread, DWORD timeoutMs = 10000);

// Number of live kernel objects (events and threads), for leak checks in tests.
int LiveObjectCount();

}  // namespace kernel_test
