// Lazily allocated sample memory.
#include "platform/dsound/sample_memory.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dsound_internal {

namespace {

// From this size on an anonymous sample memory asks for transparent huge pages, and is mapped in
// whole huge pages from a huge page's boundary (the system places it anywhere).
constexpr DWORD HUGE_PAGE_MEMORY_BYTES = DWORD{4} << 20;
constexpr uintptr_t HUGE_PAGE_BYTES = uintptr_t{2} << 20;

// (Where a size_t cannot hold the rounded size, every memory is small.)
[[maybe_unused]] bool TakesHugePages(DWORD bytes) {
    return bytes >= HUGE_PAGE_MEMORY_BYTES && sizeof(size_t) >= 8;
}

[[maybe_unused]] size_t MappingBytes(DWORD bytes) {
    if (!TakesHugePages(bytes)) return bytes;
    return (size_t{bytes} + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
}

// Null when the system has no such memory.
[[maybe_unused]] uint8_t* MapSampleMemory(DWORD bytes) {
    const size_t cbMapping = MappingBytes(bytes);
    const size_t cbSlack = TakesHugePages(bytes) ? HUGE_PAGE_BYTES : 0;
    void* p = mmap(nullptr, cbMapping + cbSlack, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (cbSlack == 0) return static_cast<uint8_t*>(p);
    // The slack before the boundary and after the mapping goes back.
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (at + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > at) munmap(p, aligned - at);
    if (aligned < at + cbSlack) munmap(reinterpret_cast<void*>(aligned + cbMapping), at + cbSlack - aligned);
    // A large memory (a decoded sound, written whole at once) takes huge pages where the system
    // allows them: a few faults and a cheaper unmap instead of one for each 4 KiB. Written
    // sparsely, it still costs only the 2 MiB pages touched. A refusal changes nothing.
    madvise(reinterpret_cast<void*>(aligned), cbMapping, MADV_HUGEPAGE);
    return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

// AddressSanitizer builds take the memory from calloc, so that the sanitizer sees any read past the
// end; both ways the pages cost nothing until written.
SampleMemory::SampleMemory(DWORD bytes) : m_dwBytes(bytes) {
#if defined(BEXARO_SANITIZED) && !defined(BEXARO_TSAN)
    m_pData = static_cast<uint8_t*>(std::calloc(bytes, 1));
#else
    m_pData = MapSampleMemory(bytes);
#endif
    m_locks.reserve(4);
}

SampleMemory::~SampleMemory() {
#if defined(BEXARO_SANITIZED) && !defined(BEXARO_TSAN)
    std::free(m_pData);
#else
    if (m_pData != nullptr) munmap(m_pData, MappingBytes(m_dwBytes));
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
constexpr float FLOAT_SAMPLE_LIMIT = 256.0f;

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

// |v| <= FLOAT_SAMPLE_LIMIT exactly when the bits of |v| are at most the limit's: the bits of
// positive floats order as integers, and an infinity's or a NaN's lie above every finite one's.
constexpr uint32_t FLOAT_LIMIT_BITS = 0x43800000u;  // 256.0f
static_assert(FLOAT_SAMPLE_LIMIT == 256.0f);
constexpr uint32_t FLOAT_ABS_MASK = 0x7FFFFFFFu;
// Samples looked at together: whole blocks are checked without a branch (vectorized), and only a
// block that holds a sample to change is gone through again.
constexpr DWORD CHECK_BLOCK_SAMPLES = 64;

bool AnyBeyondLimit(const uint8_t* p) {
    uint32_t beyond = 0;
    for (DWORD i = 0; i < CHECK_BLOCK_SAMPLES; ++i) {
        uint32_t u;
        std::memcpy(&u, p + size_t{4} * i, 4);
        beyond |= static_cast<uint32_t>((u & FLOAT_ABS_MASK) > FLOAT_LIMIT_BITS);
    }
    return beyond != 0;
}

void MakeSamplesPlayable(uint8_t* p, DWORD count) {
    for (DWORD i = 0; i < count; ++i, p += 4) {
        float v;
        std::memcpy(&v, p, 4);
        if (std::fabs(v) <= FLOAT_SAMPLE_LIMIT) continue;  // false for NaN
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
    for (; i + CHECK_BLOCK_SAMPLES <= count; i += CHECK_BLOCK_SAMPLES, p += size_t{4} * CHECK_BLOCK_SAMPLES)
        if (AnyBeyondLimit(p)) MakeSamplesPlayable(p, CHECK_BLOCK_SAMPLES);
    MakeSamplesPlayable(p, count - i);
}

}  // namespace dsound_internal
