// The kernel's test seams: the fake performance counter, the counting Sleep, the replaced command
// line, and the queries of the kernel objects' state (blocked threads, live objects).
#include "platform/kernel/kernel_seams.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/kernel/kernel_objects.h"
#include "testing/kernel/kernel_testing.h"

namespace {

std::atomic<bool> g_bFakeCounter{false};
std::atomic<int64_t> g_nFakeFrequency{0};
std::atomic<int64_t> g_nFakeValue{0};

struct CountingSleep {
    std::mutex mutex;
    std::function<void(DWORD)> onSleep;
};

CountingSleep& Counting() {
    static CountingSleep* pCounting = new CountingSleep;
    return *pCounting;
}

std::atomic<bool> g_bCounting{false};
std::atomic<int> g_nSleepCalls{0};
std::atomic<uint64_t> g_nSleptMs{0};

struct ReplacedLine {
    std::mutex mutex;
    std::string line;
    bool bReplaced = false;
};

ReplacedLine& Replaced() {
    static ReplacedLine* pReplaced = new ReplacedLine;
    return *pReplaced;
}

}  // namespace

namespace kernel_seams {

bool FakeCounterFrequency(int64_t* pFrequency) {
    if (!g_bFakeCounter.load(std::memory_order_acquire)) return false;
    *pFrequency = g_nFakeFrequency.load(std::memory_order_relaxed);
    return true;
}

bool FakeCounterValue(int64_t* pValue) {
    if (!g_bFakeCounter.load(std::memory_order_acquire)) return false;
    *pValue = g_nFakeValue.load(std::memory_order_relaxed);
    return true;
}

bool CountSleep(DWORD dwMilliseconds) {
    if (!g_bCounting.load(std::memory_order_acquire)) return false;
    g_nSleepCalls.fetch_add(1, std::memory_order_relaxed);
    g_nSleptMs.fetch_add(dwMilliseconds, std::memory_order_relaxed);
    std::function<void(DWORD)> onSleep;
    {
        std::lock_guard<std::mutex> lock(Counting().mutex);
        onSleep = Counting().onSleep;
    }
    if (onSleep) onSleep(dwMilliseconds);
    return true;
}

LPSTR ReplacedCommandLine() {
    ReplacedLine& replaced = Replaced();
    std::lock_guard<std::mutex> lock(replaced.mutex);
    return replaced.bReplaced ? replaced.line.data() : nullptr;
}

}  // namespace kernel_seams

namespace kernel_test {

void InstallFakeCounter(int64_t frequency, int64_t start) {
    g_nFakeFrequency.store(frequency, std::memory_order_relaxed);
    g_nFakeValue.store(start, std::memory_order_relaxed);
    g_bFakeCounter.store(true, std::memory_order_release);
}

void SetFakeCounter(int64_t value) { g_nFakeValue.store(value, std::memory_order_relaxed); }

void AdvanceFakeCounter(int64_t delta) { g_nFakeValue.fetch_add(delta, std::memory_order_relaxed); }

void RemoveFakeCounter() { g_bFakeCounter.store(false, std::memory_order_release); }

void InstallCountingSleep(std::function<void(DWORD)> onSleep) {
    {
        std::lock_guard<std::mutex> lock(Counting().mutex);
        Counting().onSleep = std::move(onSleep);
    }
    g_nSleepCalls.store(0, std::memory_order_relaxed);
    g_nSleptMs.store(0, std::memory_order_relaxed);
    g_bCounting.store(true, std::memory_order_release);
}

void RemoveCountingSleep() {
    g_bCounting.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> lock(Counting().mutex);
    Counting().onSleep = nullptr;
}

int SleepCalls() { return g_nSleepCalls.load(std::memory_order_relaxed); }

uint64_t SleptMilliseconds() { return g_nSleptMs.load(std::memory_order_relaxed); }

void SetCommandLine(const char* commandLine) {
    ReplacedLine& replaced = Replaced();
    std::lock_guard<std::mutex> lock(replaced.mutex);
    replaced.bReplaced = commandLine != nullptr;
    replaced.line = commandLine ? commandLine : "";
}

bool WaitUntilBlocked(HANDLE hThread, DWORD timeoutMs) {
    using namespace kernel_internal;
    std::shared_ptr<KernelObject> object = LookUpHandle(hThread);
    if (!object || object->m_kind != ObjectKind::KIND_THREAD) return false;
    auto& thread = static_cast<KernelThread&>(*object);
    auto blockedOrEnded = [&thread] { return thread.m_bBlocked || thread.m_bSignalled; };
    std::unique_lock<std::mutex> lock(StateLock());
    if (timeoutMs == INFINITE) {
        BlockedChanged().wait(lock, blockedOrEnded);
        return true;
    }
    return BlockedChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs), blockedOrEnded);
}

int LiveObjectCount() { return kernel_internal::LiveKernelObjects(); }

}  // namespace kernel_test
