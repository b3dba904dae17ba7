// The kernel's test hook. A program leaves it null, so each place below costs one atomic load; the
// testing target sets it before main. Private to the kernel's sources and the testing target.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/kernel.h"

namespace kernel_internal {

// The operations a test can count or make fail.
enum class Op {
    CreateEvent,   // CreateEventA: a failure returns null
    CreateThread,  // CreateThread: a failure returns null, and no thread starts
};
constexpr int OP_COUNT = static_cast<int>(Op::CreateThread) + 1;

class TestHook {
public:
    // Counts one call of `op`; true when it must fail.
    virtual bool Fails(Op op) = 0;
    // True while a fake performance counter stands in; then gives its frequency or value.
    virtual bool FakeCounterFrequency(int64_t* pFrequency) = 0;
    virtual bool FakeCounterValue(int64_t* pValue) = 0;
    // True when the call was taken (counted, its callback run) and the caller must not sleep.
    virtual bool TakeSleep(DWORD dwMilliseconds) = 0;
    // The command line that replaces the process's, or null.
    virtual LPSTR ReplacedCommandLine() = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline TestHook* CurrentTestHook() { return g_pTestHook.load(std::memory_order_acquire); }

inline bool Fails(Op op) {
    TestHook* pHook = CurrentTestHook();
    return pHook && pHook->Fails(op);
}

}  // namespace kernel_internal
