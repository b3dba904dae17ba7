// The performance counter: CLOCK_MONOTONIC in nanoseconds, or the fake counter of the tests.
#include <atomic>
#include <chrono>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_testing.h"

namespace {

constexpr int64_t PERF_NANOSECONDS_PER_SECOND = 1000000000;

std::atomic<bool> g_bFake{false};
std::atomic<int64_t> g_nFakeFrequency{0};
std::atomic<int64_t> g_nFakeValue{0};

}  // namespace

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) return FALSE;
    lpFrequency->QuadPart = g_bFake.load(std::memory_order_acquire)
                                ? g_nFakeFrequency.load(std::memory_order_relaxed)
                                : PERF_NANOSECONDS_PER_SECOND;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) return FALSE;
    if (g_bFake.load(std::memory_order_acquire)) {
        lpPerformanceCount->QuadPart = g_nFakeValue.load(std::memory_order_relaxed);
        return TRUE;
    }
    // steady_clock is CLOCK_MONOTONIC, counted in nanoseconds.
    lpPerformanceCount->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
    return TRUE;
}

namespace kernel_test {

void InstallFakeCounter(int64_t frequency, int64_t start) {
    g_nFakeFrequency.store(frequency, std::memory_order_relaxed);
    g_nFakeValue.store(start, std::memory_order_relaxed);
    g_bFake.store(true, std::memory_order_release);
}

void SetFakeCounter(int64_t value) { g_nFakeValue.store(value, std::memory_order_relaxed); }

void AdvanceFakeCounter(int64_t delta) { g_nFakeValue.fetch_add(delta, std::memory_order_relaxed); }

void RemoveFakeCounter() { g_bFake.store(false, std::memory_order_release); }

}  // namespace kernel_test
