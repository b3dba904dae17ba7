// The file functions' test hook. A program leaves it null, so each call costs one atomic load more;
// the testing target sets it before main. Private to mmio.cpp and the testing target.
#pragma once

#include <atomic>
#include <cstddef>

namespace mmio_internal {

// The operations a test can count, make fail, shorten, stall or hook.
enum class Op {
    Open,     // mmioOpenA
    Read,     // mmioRead
    Seek,     // mmioSeek
    Advance,  // mmioAdvance
    GetInfo,  // mmioGetInfo
    SetInfo,  // mmioSetInfo
    Descend,  // mmioDescend
    Ascend,   // mmioAscend
};
constexpr int OP_COUNT = static_cast<int>(Op::Ascend) + 1;

// What the test makes of one call.
struct CallPlan {
    bool fail = false;   // the call fails and changes nothing
    long maxBytes = -1;  // at most this many bytes move (< 0: no limit)
};

class TestHook {
public:
    // Counts one call of `op`, runs its hook and its stall, and says what the call does.
    virtual CallPlan EnterOp(Op op) = 0;
    // The buffer chosen for a file opened now: `*pcbWindow` 0 for the default size.
    virtual void BufferChoice(size_t* pcbWindow, bool* pbUseMapping) = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline CallPlan EnterOp(Op op) {
    TestHook* pHook = g_pTestHook.load(std::memory_order_acquire);
    return pHook ? pHook->EnterOp(op) : CallPlan{};
}

inline void BufferChoice(size_t* pcbWindow, bool* pbUseMapping) {
    if (TestHook* pHook = g_pTestHook.load(std::memory_order_acquire))
        pHook->BufferChoice(pcbWindow, pbUseMapping);
}

}  // namespace mmio_internal
