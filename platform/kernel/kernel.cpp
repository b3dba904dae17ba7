// Kernel objects: the handle table, events, and the waits over events and threads.
#include "platform/kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "platform/kernel/kernel_hook.h"
#include "platform/kernel/kernel_internal.h"
#include "platform/kernel/kernel_objects.h"

// The test hook (kernel_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<kernel_internal::TestHook*> kernel_internal::g_pTestHook{nullptr};

namespace kernel_internal {

namespace {

// Relaxed order is enough: the count publishes no other data.
std::atomic<int> g_nLiveObjects{0};

// The table has its own mutex, apart from StateLock. Handles are looked up before StateLock is
// taken, so the two are never nested and cannot deadlock.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t nextValue = 0x100;  // multiples of 4, as Windows hands them out; never reused
};

HandleTable& Table() {
    static HandleTable* pTable = new HandleTable;  // outlives every static destructor
    return *pTable;
}

}  // namespace

KernelObject::KernelObject(ObjectKind kind, bool bManualReset, bool bSignalled)
    : m_kind(kind), m_bManualReset(bManualReset), m_bSignalled(bSignalled) {
    g_nLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

KernelObject::~KernelObject() { g_nLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

KernelEvent::KernelEvent(bool bManualReset, bool bInitialState)
    : KernelObject(ObjectKind::KIND_EVENT, bManualReset, bInitialState) {}

int LiveKernelObjects() { return g_nLiveObjects.load(std::memory_order_relaxed); }

std::mutex& StateLock() {
    static std::mutex* pMutex = new std::mutex;
    return *pMutex;
}

std::condition_variable& BlockedChanged() {
    static std::condition_variable* pCv = new std::condition_variable;
    return *pCv;
}

// The first handle is 0x100, the next 0x104. The table's reference is one owner among others.
HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    uintptr_t value = table.nextValue;
    table.nextValue += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, so the object outlives a CloseHandle from another thread while the
// caller still works with it.
std::shared_ptr<KernelObject> LookUpHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return nullptr;
    return it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released after the table's lock
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
    return true;
}

// A wait-all checks every object before it resets one, so a wait that cannot be satisfied yet
// takes no auto-reset event away from other waiters.
bool TrySatisfyLocked(Waiter& waiter) {
    std::vector<std::shared_ptr<KernelObject>>& objects = waiter.vObjects;
    if (waiter.bWaitAll) {
        for (const auto& object : objects)
            if (!object->m_bSignalled) return false;
        for (const auto& object : objects)
            if (!object->m_bManualReset) object->m_bSignalled = false;
        waiter.dwResult = WAIT_OBJECT_0;
        return true;
    }
    // With objects 1 and 2 of three set, the result is WAIT_OBJECT_0 + 1, and object 2 stays set
    // even if it is auto-reset.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->m_bSignalled) {
            if (!objects[i]->m_bManualReset) objects[i]->m_bSignalled = false;
            waiter.dwResult = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            return true;
        }
    }
    return false;
}

// With no waiter to take it, the object simply stays set for a later wait. Waiters take themselves
// off the list in WaitForObjects, so the list does not change during this loop.
void SignalLocked(KernelObject& object) {
    object.m_bSignalled = true;
    for (Waiter* pWaiter : object.m_vWaiters) {
        if (!object.m_bSignalled) break;  // an auto-reset object went to the first taker
        // A satisfied waiter stays listed until its thread runs again, and a wait-any that names
        // one object twice is listed twice. Without the bDone test such a waiter would consume a
        // second signal.
        if (pWaiter->bDone || !TrySatisfyLocked(*pWaiter)) continue;
        pWaiter->bDone = true;
        // Cleared here, with the hand-over, so that WaitUntilBlocked never sees a thread that is
        // about to wake as blocked.
        if (pWaiter->pThread) pWaiter->pThread->m_bBlocked = false;
        pWaiter->cvWake.notify_one();
    }
}

// The kind test is what makes the static cast valid; it also makes SetEvent and ResetEvent refuse
// a thread's handle.
std::shared_ptr<KernelEvent> RetainEvent(HANDLE hEvent) {
    std::shared_ptr<KernelObject> object = LookUpHandle(hEvent);
    if (!object || object->m_kind != ObjectKind::KIND_EVENT) return nullptr;
    return std::static_pointer_cast<KernelEvent>(object);
}

void Signal(const std::shared_ptr<KernelEvent>& event) {
    if (!event) return;
    std::lock_guard<std::mutex> lock(StateLock());
    SignalLocked(*event);
}

bool IsSignalled(const std::shared_ptr<KernelEvent>& event) {
    if (!event) return false;
    std::lock_guard<std::mutex> lock(StateLock());
    return event->m_bSignalled;
}

}  // namespace kernel_internal

using namespace kernel_internal;

namespace {

DWORD WaitForObjects(DWORD nCount, const HANDLE* lpHandles, bool bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) return WAIT_FAILED;
    // One fixed deadline, so early wake-ups do not lengthen the wait, and on the steady clock, so
    // setting the system time does not shift it. INFINITE does not use it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);

    // Lives on this stack frame while the objects hold raw pointers to it, so it must be off every
    // list before the function returns.
    Waiter waiter;
    waiter.bWaitAll = bWaitAll;
    waiter.vObjects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        std::shared_ptr<KernelObject> object = LookUpHandle(lpHandles[i]);
        // A bad handle fails the whole wait before anything is consumed or registered.
        if (!object) return WAIT_FAILED;
        if (bWaitAll &&
            std::find(waiter.vObjects.begin(), waiter.vObjects.end(), object) != waiter.vObjects.end())
            return WAIT_FAILED;  // Windows refuses one object twice in a wait-all
        waiter.vObjects.push_back(std::move(object));
    }

    // Held from the first test until the condition variable releases it, so a SetEvent cannot slip
    // in between the test and the registration and be missed.
    std::unique_lock<std::mutex> lock(StateLock());
    if (TrySatisfyLocked(waiter)) return waiter.dwResult;
    // A zero time-out only polls: it can consume a set event but never registers a waiter.
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;

    for (const auto& object : waiter.vObjects) object->m_vWaiters.push_back(&waiter);
    waiter.pThread = CurrentKernelThread();
    if (waiter.pThread) {
        waiter.pThread->m_bBlocked = true;
        BlockedChanged().notify_all();
    }
    // The loop tests bDone because a condition variable may wake without cause. SignalLocked has
    // already consumed the objects by then, so they are not tested again here.
    while (!waiter.bDone) {
        if (dwMilliseconds == INFINITE) {
            waiter.cvWake.wait(lock);
        } else if (waiter.cvWake.wait_until(lock, deadline) == std::cv_status::timeout) {
            break;  // bDone may still have been set on the way back into the lock
        }
    }
    for (const auto& object : waiter.vObjects) {
        auto& waiters = object->m_vWaiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), &waiter), waiters.end());
    }
    if (waiter.pThread) waiter.pThread->m_bBlocked = false;
    // bDone decides, not the time-out: a signal that came just at the deadline has already been
    // consumed for this wait, and reporting WAIT_TIMEOUT would lose it.
    return waiter.bDone ? waiter.dwResult : WAIT_TIMEOUT;
}

}  // namespace

// The name and the attributes are not read, so two calls with the same name give two separate
// events.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName) {
    if (kernel_internal::Fails(kernel_internal::Op::CreateEvent)) return nullptr;
    return AddHandle(std::make_shared<KernelEvent>(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) {
    std::shared_ptr<KernelEvent> event = RetainEvent(hEvent);
    if (!event) return FALSE;
    Signal(event);
    return TRUE;
}

// Threads already released by an earlier SetEvent stay released, since their result was settled at
// the hand-over.
BOOL ResetEvent(HANDLE hEvent) {
    std::shared_ptr<KernelEvent> event = RetainEvent(hEvent);
    if (!event) return FALSE;
    std::lock_guard<std::mutex> lock(StateLock());
    event->m_bSignalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    return WaitForObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// Drops only the table's reference. A thread blocked on the object keeps its own and can still be
// woken through another reference, and closing a thread's handle does not end the thread.
BOOL CloseHandle(HANDLE hObject) { return RemoveHandle(hObject) ? TRUE : FALSE; }
