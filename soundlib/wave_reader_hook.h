// The wave reader's test hook. A program leaves it null, so an allocation costs one atomic load
// more; the testing target sets it before main. Private to wave_reader.cpp and the testing target.
#pragma once

#include <atomic>

namespace wave_reader_internal {

// The operations a test can count or make fail.
enum class Op {
    AllocateFormat,  // the format block's memory: a failure is memory running out
};
constexpr int OP_COUNT = static_cast<int>(Op::AllocateFormat) + 1;

class TestHook {
public:
    // Counts one call of `op`; true when it must fail.
    virtual bool Fails(Op op) = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline bool Fails(Op op) {
    TestHook* pHook = g_pTestHook.load(std::memory_order_acquire);
    return pHook && pHook->Fails(op);
}

}  // namespace wave_reader_internal
