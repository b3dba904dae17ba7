// Lazily allocated sample memory.
#include "platform/dsound/sample_memory.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dsound {

namespace {

// From this size on an anonymous sample memory asks for transparent huge pages.
constexpr DWORD kHugePageMemoryBytes = DWORD{4} << 20;

}  // namespace

// AddressSanitizer builds take the memory from calloc, so that the sanitizer sees any read past the
// end; both ways the pages cost nothing until written.
SampleMemory::SampleMemory(DWORD bytes) : m_dwBytes(bytes) {
#if defined(BEXARO_SANITIZED) && !defined(BEXARO_TSAN)
    m_pData = static_cast<uint8_t*>(std::calloc(bytes, 1));
#else
    void* p =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) m_pData = static_cast<uint8_t*>(p);
    // A large memory (a decoded sound, written whole at once) takes huge pages where the system
    // allows them: a few hundred faults and a cheaper unmap instead of one per 4 KiB. Written
    // sparsely, it still costs only the 2 MiB pages touched. A refusal changes nothing.
    if (m_pData != nullptr && bytes >= kHugePageMemoryBytes) madvise(p, bytes, MADV_HUGEPAGE);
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

namespace {

// |v| <= kFloatSampleLimit exactly when the bits of |v| are at most the limit's: the bits of
// positive floats order as integers, and an infinity's or a NaN's lie above every finite one's.
constexpr uint32_t kFloatLimitBits = 0x43800000u;  // 256.0f
static_assert(kFloatSampleLimit == 256.0f);
constexpr uint32_t kFloatAbsMask = 0x7FFFFFFFu;
// Samples looked at together: whole blocks are checked without a branch (vectorized), and only a
// block that holds a sample to change is gone through again.
constexpr DWORD kCheckBlockSamples = 64;

bool AnyBeyondLimit(const uint8_t* p) {
    uint32_t beyond = 0;
    for (DWORD i = 0; i < kCheckBlockSamples; ++i) {
        uint32_t u;
        std::memcpy(&u, p + 4 * i, 4);
        beyond |= static_cast<uint32_t>((u & kFloatAbsMask) > kFloatLimitBits);
    }
    return beyond != 0;
}

void MakeSamplesPlayable(uint8_t* p, DWORD count) {
    for (DWORD i = 0; i < count; ++i, p += 4) {
        float v;
        std::memcpy(&v, p, 4);
        if (std::fabs(v) <= kFloatSampleLimit) continue;  // false for NaN
        v = v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

void SampleMemory::MakeFloatsPlayable(LockedRange span) {
    if (span.end <= span.begin) return;
    const DWORD count = (span.end - span.begin) / 4;
    uint8_t* p = m_pData + span.begin;
    DWORD i = 0;
    for (; i + kCheckBlockSamples <= count; i += kCheckBlockSamples, p += 4 * kCheckBlockSamples)
        if (AnyBeyondLimit(p)) MakeSamplesPlayable(p, kCheckBlockSamples);
    MakeSamplesPlayable(p, count - i);
}

}  // namespace dsound
