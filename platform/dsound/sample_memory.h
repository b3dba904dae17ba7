// Sample memory of a secondary buffer, shared by its duplicates: zeroed and allocated lazily
// (anonymous mapping), so a huge declared size costs only the pages written. Also keeps the
// byte ranges that are locked for writing, which the mixer does not read.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <vector>

namespace dsound_internal {

struct LockedRange {
    DWORD begin;  // byte offsets, end exclusive
    DWORD end;
};

class SampleMemory {
public:
    explicit SampleMemory(DWORD bytes);
    ~SampleMemory();
    SampleMemory(const SampleMemory&) = delete;
    SampleMemory& operator=(const SampleMemory&) = delete;

    bool Valid() const { return m_pData != nullptr; }
    uint8_t* Data() const { return m_pData; }
    DWORD Bytes() const { return m_dwBytes; }

    // The mixer's lock must be held for these. Whether bytes [begin, end) meet a locked range.
    bool OverlapsLockedRangeLocked(DWORD begin, DWORD end) const;
    std::vector<LockedRange>& LocksLocked() { return m_locks; }
    // The whole 32-bit float samples to make playable when bytes [begin, end) are unlocked: a
    // sample cut by `begin` or `end` is taken too unless a lock still holds part of it (that lock's
    // unlock takes it). Empty (begin == end) when there is none.
    LockedRange FloatSpanLocked(DWORD begin, DWORD end) const;
    // Makes the float samples of `span` (a FloatSpanLocked) safe to mix, once, as they are unlocked
    // (so the mixer's loops pay nothing for it): NaN becomes silence, and an infinity or a value far
    // beyond full scale becomes full scale of its sign. Needs no lock, O(bytes): the caller keeps
    // `span` among the locked ranges meanwhile, so that the mixer does not read it.
    void MakeFloatsPlayable(LockedRange span);

private:
    uint8_t* m_pData = nullptr;
    DWORD m_dwBytes;
    std::vector<LockedRange> m_locks;
};

}  // namespace dsound_internal
