// Threads: CreateThread over std::thread, thread ids and exit codes.
#include <chrono>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_hook.h"
#include "platform/kernel/kernel_objects.h"

namespace kernel_internal {

namespace {

// Ids run 0x104, 0x108 and so on; 0 in t_dwThreadId means that the thread has none yet.
std::atomic<DWORD> g_dwNextThreadId{0x104};
thread_local DWORD t_dwThreadId = 0;
thread_local KernelThread* t_pCurrentThread = nullptr;

DWORD NewThreadId() { return g_dwNextThreadId.fetch_add(4, std::memory_order_relaxed); }

// Holds its own reference to the record, so the record survives the closing of the handle while
// the thread runs.
void RunThread(std::shared_ptr<KernelThread> thread, LPTHREAD_START_ROUTINE lpStartAddress,
               LPVOID lpParameter) {
    t_dwThreadId = thread->m_dwId;
    t_pCurrentThread = thread.get();
    DWORD dwExitCode = lpStartAddress(lpParameter);
    // The exit code is stored before the signal and under the same lock, so a thread woken by the
    // end reads the final code.
    std::lock_guard<std::mutex> lock(StateLock());
    t_pCurrentThread = nullptr;
    thread->m_dwExitCode = dwExitCode;
    SignalLocked(*thread);
    BlockedChanged().notify_all();
    // Dropped inside the lock, so that a waiter that saw the end also sees the object count fall.
    thread.reset();
}

}  // namespace

// Created as manual-reset, so the end satisfies every wait, now or later, and no wait consumes it.
KernelThread::KernelThread(DWORD dwId)
    : KernelObject(ObjectKind::KIND_THREAD, true, false),
      m_dwId(dwId),
      m_dwExitCode(STILL_ACTIVE),
      m_bBlocked(false) {}

KernelThread* CurrentKernelThread() { return t_pCurrentThread; }

}  // namespace kernel_internal

using namespace kernel_internal;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId) {
    if (Fails(Op::CreateThread)) return nullptr;
    if (lpStartAddress == nullptr) return nullptr;
    auto thread = std::make_shared<KernelThread>(NewThreadId());
    HANDLE hThread = AddHandle(thread);
    // Written before the thread starts, so the start routine can already read it there.
    if (lpThreadId) *lpThreadId = thread->m_dwId;
    try {
        // Detached, because destroying a joinable std::thread ends the program; the end is seen
        // through the handle instead.
        std::thread(RunThread, thread, lpStartAddress, lpParameter).detach();
    } catch (const std::system_error&) {
        RemoveHandle(hThread);
        return nullptr;
    }
    return hThread;
}

// Gives STILL_ACTIVE (259) while the thread runs, so a routine that returns 259 looks unfinished
// here; a wait on the handle tells the two apart.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    std::shared_ptr<KernelObject> object = LookUpHandle(hThread);
    if (!object || object->m_kind != ObjectKind::KIND_THREAD || lpExitCode == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(StateLock());
    *lpExitCode = static_cast<KernelThread&>(*object).m_dwExitCode;
    return TRUE;
}

// A thread not made by CreateThread, such as the main thread, draws its id from the same counter
// at its first call and then keeps it.
DWORD GetCurrentThreadId() {
    if (t_dwThreadId == 0) t_dwThreadId = NewThreadId();
    return t_dwThreadId;
}
