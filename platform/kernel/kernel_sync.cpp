// Critical sections (recursive pthread mutexes) and Sleep, with the counting Sleep of the tests.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_testing.h"

namespace {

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

void RealSleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;) ::pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));  // goes on after signals
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_destroy(&lpCriticalSection->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_lock(&lpCriticalSection->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return pthread_mutex_trylock(&lpCriticalSection->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_unlock(&lpCriticalSection->mutex);
}

void Sleep(DWORD dwMilliseconds) {
    if (!g_bCounting.load(std::memory_order_acquire)) {
        RealSleep(dwMilliseconds);
        return;
    }
    g_nSleepCalls.fetch_add(1, std::memory_order_relaxed);
    g_nSleptMs.fetch_add(dwMilliseconds, std::memory_order_relaxed);
    std::function<void(DWORD)> onSleep;
    {
        std::lock_guard<std::mutex> lock(Counting().mutex);
        onSleep = Counting().onSleep;
    }
    if (onSleep) onSleep(dwMilliseconds);
}

namespace kernel_test {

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

}  // namespace kernel_test
