// Sample memory of a secondary buffer, shared by its duplicates: zeroed and allocated lazily
// (anonymous mapping), so a huge declared size costs only the pages written. Also keeps the
// byte ranges that are locked for writing, which the mixer does not read.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace dsound {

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

private:
    uint8_t* m_pData = nullptr;
    DWORD m_dwBytes;
    std::vector<LockedRange> m_locks;
};

}  // namespace dsound
