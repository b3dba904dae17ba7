// Critical sections (recursive pthread mutexes) and Sleep.
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_hook.h"

namespace {

void RealSleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        // pause returns after each handled signal, so only the loop makes the sleep endless.
        for (;;) ::pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));  // goes on after signals
}

}  // namespace

// The recursive type lets the owner enter again without blocking on itself. The attributes are
// only read by the init call and can be destroyed right after it.
void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// No thread may hold the section here: destroying a locked mutex is undefined.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_destroy(&lpCriticalSection->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_lock(&lpCriticalSection->mutex);
}

// Succeeds for the owning thread too, and that entry needs its own LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return pthread_mutex_trylock(&lpCriticalSection->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_unlock(&lpCriticalSection->mutex);
}

// The hook is asked first, so it can also take a zero or an INFINITE sleep.
void Sleep(DWORD dwMilliseconds) {
    kernel_internal::TestHook* pHook = kernel_internal::CurrentTestHook();
    if (pHook && pHook->TakeSleep(dwMilliseconds)) return;
    RealSleep(dwMilliseconds);
}
