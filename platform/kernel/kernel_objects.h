// The kernel objects behind handles: events and threads with their signal state and waiters, the
// state lock that guards them, and the handle table. Private to the kernel sources.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kernel_internal {

struct Waiter;

enum class ObjectKind { KIND_EVENT, KIND_THREAD };

class KernelObject {
public:
    KernelObject(ObjectKind kind, bool bManualReset, bool bSignalled);
    virtual ~KernelObject();
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    const ObjectKind m_kind;
    const bool m_bManualReset;
    // The members below are guarded by StateLock().
    bool m_bSignalled;
    std::vector<Waiter*> m_vWaiters;  // threads blocked in a wait that names this object
};

class KernelEvent : public KernelObject {
public:
    KernelEvent(bool bManualReset, bool bInitialState);
};

// A thread's handle is signalled (and stays so) when its start routine has returned.
class KernelThread : public KernelObject {
public:
    explicit KernelThread(DWORD dwId);

    const DWORD m_dwId;
    // Guarded by StateLock().
    DWORD m_dwExitCode;
    bool m_bBlocked;  // in a wait with none of its handles signalled
};

// One blocked call of WaitForSingleObject / WaitForMultipleObjects.
struct Waiter {
    std::vector<std::shared_ptr<KernelObject>> vObjects;
    bool bWaitAll = false;
    bool bDone = false;  // satisfied: the objects it needed have been consumed for it
    DWORD dwResult = WAIT_TIMEOUT;
    KernelThread* pThread = nullptr;  // the waiting thread when it is one of ours
    std::condition_variable cvWake;
};

// Guards every object's signal state and waiter list. Held only for short steps.
std::mutex& StateLock();
// Notified (under StateLock) when a thread becomes blocked or ends.
std::condition_variable& BlockedChanged();

// Sets `object` and hands it to the waiters it now satisfies, oldest first. Caller holds StateLock.
void SignalLocked(KernelObject& object);
// Satisfies `waiter` now if its objects allow it, consuming auto-reset ones. Caller holds StateLock.
bool TrySatisfyLocked(Waiter& waiter);

// The handle table. Handle values are never reused, so a stale handle finds nothing.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);

// The kernel thread record of the calling thread, or null for threads not made by CreateThread.
KernelThread* CurrentKernelThread();

int LiveKernelObjects();

}  // namespace kernel_internal
