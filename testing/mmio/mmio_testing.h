// Test seams of the multimedia file functions: make an operation fail, return short or stall, run a
// hook inside it (on the calling thread, so a test can block a reader there on a condition of its
// own), count calls, and choose the buffer's kind and size for files opened later. Part of
// bexaro::testing, which only test programs link.
// All settings are process-wide and safe to change while other threads use mmio; Reset() clears them.
// A setting for an operation outside Op does nothing (and its CallCount is 0).
#pragma once

#include <cstddef>
#include <functional>

#include "platform/mmio/mmio.h"
#include "platform/mmio/mmio_hook.h"

namespace mmio_test {

using Op = mmio_internal::Op;

// After `skip` more calls of `op` that work normally, the next `count` calls fail (count < 0: every
// call from then on): null from mmioOpenA, -1 from mmioRead and mmioSeek, MMIOERR_CANNOTREAD (or
// ..._CANNOTSEEK, _CHUNKNOTFOUND) from the others. A failed call changes nothing. The same order as
// the sound output's InjectFailure (which adds the failure code).
void InjectFailure(Op op, int skip = 0, int count = 1);

// mmioRead delivers at most `maxBytes` per call, and mmioAdvance refills at most `maxBytes` (0: the
// refill brings nothing, as at the end of the file). Negative: no limit. Applies to Read and Advance.
void LimitBytes(Op op, long maxBytes);

// `hook` runs at the start of every call of `op`, before the call does its work, on the calling
// thread and with no mmio lock held. An empty function removes it. WaveReader::Read calls GetInfo
// once, Advance only when the buffer runs out (at most every SetBuffer bytes), then SetInfo: hook
// GetInfo to hold a reader inside every Read.
void SetHook(Op op, std::function<void()> hook);

// Every call of `op` first stalls for `milliseconds` of real time (0: no stall). Tests that must not
// depend on time use SetHook and block on a condition of their own instead.
void StallCalls(Op op, unsigned milliseconds);

// Calls of `op` since the last Reset().
int CallCount(Op op);

// Buffer of files opened from now on: a window of `bytes` bytes (0: the default size), either filled
// by read() calls into memory of the platform's own (the default, as in a program) or sliding over a
// read-only mapping of the file (`useMapping`; only for files nothing changes while they are open).
void SetBuffer(size_t bytes, bool useMapping = false);

// Clears every setting above and the call counts.
void Reset();

}  // namespace mmio_test
