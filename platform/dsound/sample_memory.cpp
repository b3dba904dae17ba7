// Lazily allocated sample memory.
#include "platform/dsound/sample_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace dsound {

// AddressSanitizer builds take the memory from calloc, so that the sanitizer sees any read past the
// end; both ways the pages cost nothing until written.
SampleMemory::SampleMemory(DWORD bytes) : m_dwBytes(bytes) {
#if defined(BEXARO_SANITIZED) && !defined(BEXARO_TSAN)
    m_pData = static_cast<uint8_t*>(std::calloc(bytes, 1));
#else
    void* p =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) m_pData = static_cast<uint8_t*>(p);
#endif
    m_locks.reserve(4);
}

SampleMemory::~SampleMemory() {
#if defined(BEXARO_SANITIZED) && !defined(BEXARO_TSAN)
    std::free(m_pData);
#else
    if (m_pData != nullptr) munmap(m_pData, m_dwBytes);
#endif
}

bool SampleMemory::OverlapsLockedRangeLocked(DWORD begin, DWORD end) const {
    for (const LockedRange& r : m_locks)
        if (begin < r.end && r.begin < end) return true;
    return false;
}

}  // namespace dsound
