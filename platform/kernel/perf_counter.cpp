// The performance counter: CLOCK_MONOTONIC in nanoseconds, or the fake counter of the tests.
#include <chrono>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_hook.h"

namespace {

constexpr int64_t PERF_NANOSECONDS_PER_SECOND = 1000000000;

}  // namespace

// Must match the unit of QueryPerformanceCounter, since callers divide by it: 2,500,000 counts at
// 1,000,000,000 per second are 2.5 ms. nFake is read only when the hook returned true.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) return FALSE;
    int64_t nFake;
    kernel_internal::TestHook* pHook = kernel_internal::CurrentTestHook();
    lpFrequency->QuadPart =
        pHook && pHook->FakeCounterFrequency(&nFake) ? nFake : PERF_NANOSECONDS_PER_SECOND;
    return TRUE;
}

// Only the difference of two values means something, as the clock's starting point is arbitrary.
// The hook is asked at each call, so values taken before and after a fake is installed do not
// compare.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) return FALSE;
    int64_t nFake;
    kernel_internal::TestHook* pHook = kernel_internal::CurrentTestHook();
    if (pHook && pHook->FakeCounterValue(&nFake)) {
        lpPerformanceCount->QuadPart = nFake;
        return TRUE;
    }
    // steady_clock is CLOCK_MONOTONIC, counted in nanoseconds.
    lpPerformanceCount->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
    return TRUE;
}
