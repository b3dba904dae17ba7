// Lazily allocated sample memory.
#include "platform/dsound/sample_memory.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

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

namespace {

// Up to here a float sample passes unchanged (the output clips it); beyond it sums and differences
// of such values could overflow into infinities and NaN.
constexpr float kFloatSampleLimit = 256.0f;

}  // namespace

LockedRange SampleMemory::FloatSpanLocked(DWORD begin, DWORD end) const {
    if (m_pData == nullptr) return {0, 0};
    end = end > m_dwBytes ? m_dwBytes : end;
    DWORD first = begin & ~DWORD{3};
    if (first != begin && OverlapsLockedRangeLocked(first, first + 4)) first += 4;
    DWORD last = (end + 3) & ~DWORD{3};  // one past
    if (last > m_dwBytes - m_dwBytes % 4) last = m_dwBytes - m_dwBytes % 4;
    if (last != end && last >= 4 && OverlapsLockedRangeLocked(last - 4, last)) last -= 4;
    return first < last ? LockedRange{first, last} : LockedRange{0, 0};
}

void SampleMemory::MakeFloatsPlayable(LockedRange span) {
    for (DWORD at = span.begin; at + 4 <= span.end; at += 4) {
        float v;
        std::memcpy(&v, m_pData + at, 4);
        if (std::fabs(v) <= kFloatSampleLimit) continue;  // false for NaN
        v = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
        std::memcpy(m_pData + at, &v, 4);
    }
}

}  // namespace dsound
