// Lazily allocated sample memory.
#include "sample_memory.h"

#include <sys/mman.h>

namespace dsound {

SampleMemory::SampleMemory(DWORD bytes) : m_dwBytes(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) m_pData = static_cast<uint8_t*>(p);
    m_locks.reserve(4);
}

SampleMemory::~SampleMemory() {
    if (m_pData != nullptr) munmap(m_pData, m_dwBytes);
}

bool SampleMemory::OverlapsLockedLocked(DWORD begin, DWORD end) const {
    for (const LockedRange& r : m_locks)
        if (begin < r.end && r.begin < end) return true;
    return false;
}

}  // namespace dsound
