// Kernel objects: events, waits, threads, counted handles, critical sections and the test seams.
#include "platform/kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/kernel/kernel_internal.h"
#include "testing/kernel/kernel_testing.h"

namespace {

// A worker that waits on its handles over and over and logs each result, until told to stop.
struct WaitLoop {
    // A wait-any reports the lowest signalled index, so with the stop event last, a signal already
    // pending on an earlier handle is still logged before the loop ends. The running thread reads
    // this vector on each pass without a lock, so it must not change between Start and Stop.
    std::vector<HANDLE> vHandles;  // the last one is the stop event
    std::vector<DWORD> vResults;   // read by the test only after WaitUntilBlocked or the thread's end
    HANDLE hThread = nullptr;

    // CreateThread takes a plain function, so this is static and gets its WaitLoop through pv. The
    // thread works on that object directly, which must therefore outlive it; Stop waits for the
    // end before the object may go.
    static DWORD WINAPI Run(LPVOID pv) {
        auto* self = static_cast<WaitLoop*>(pv);
        for (;;) {
            DWORD r = WaitForMultipleObjects(static_cast<DWORD>(self->vHandles.size()), self->vHandles.data(),
                                             FALSE, INFINITE);
            // With three handles, results 0 and 1 are logged and 2, the stop event, ends the
            // thread. WAIT_FAILED must end it too: a handle closed meanwhile makes each later wait
            // fail at once, and the loop would otherwise spin and fill vResults.
            if (r == WAIT_OBJECT_0 + self->vHandles.size() - 1 || r == WAIT_FAILED) return 7;
            self->vResults.push_back(r);
        }
    }
    void Start() { hThread = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    // Works as well when the thread has already ended after a failed wait, because an ended thread
    // stays signalled. It closes the thread handle only; the events in vHandles remain the test's
    // to close.
    void Stop() {
        SetEvent(vHandles.back());
        EXPECT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(hThread);
    }
};

// An unnamed event that the caller must close. With bManual false it is auto-reset: the wait that
// succeeds on it also clears it.
HANDLE NewEvent(bool bManual, bool bInitial = false) {
    return CreateEventA(nullptr, bManual, bInitial, nullptr);
}

TEST(KernelEvents, AutoResetIsConsumedByOneWaitManualResetStays) {
    struct Case {
        bool bManual;
        DWORD dwSecondWait;
    } cases[] = {{false, WAIT_TIMEOUT}, {true, WAIT_OBJECT_0}};
    for (const Case& c : cases) {
        HANDLE h = NewEvent(c.bManual);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(SetEvent(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
        // The wait above cleared the auto-reset event, so this one times out, while the
        // manual-reset event stays set until ResetEvent. That call succeeds in both cases, even on
        // the event that is already clear.
        EXPECT_EQ(WaitForSingleObject(h, 0), c.dwSecondWait) << "manual " << c.bManual;
        EXPECT_TRUE(ResetEvent(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(h));
    }
}

TEST(KernelEvents, InitiallySetEventIsSignalled) {
    HANDLE h = NewEvent(false, true);
    // The initial state counts as one ordinary signal: this wait uses it up and the next finds
    // nothing.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST(KernelWaits, WaitAnyReturnsLowestSignalledIndexAndConsumesOnlyThatEvent) {
    HANDLE h[4] = {NewEvent(false), NewEvent(true), NewEvent(false), NewEvent(false)};
    SetEvent(h[3]);
    SetEvent(h[2]);
    // Event 3 was set first, but the index decides, not the order of signalling. This wait takes 2
    // and leaves 3 set for the next call; the third call then finds both consumed.
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_OBJECT_0 + 3);
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(h[1]);  // manual-reset: wins every time and is never consumed
    SetEvent(h[3]);
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(h[1]);
    // Event 3 was set during both waits that index 1 won. That it is still there shows that a
    // wait-any consumes the event it reports and no other signalled one.
    EXPECT_EQ(WaitForMultipleObjects(4, h, FALSE, 0), WAIT_OBJECT_0 + 3);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(KernelWaits, WaitAllNeedsEveryObjectAndConsumesNothingUntilThen) {
    HANDLE h[3] = {NewEvent(false), NewEvent(true), NewEvent(false)};
    SetEvent(h[0]);
    SetEvent(h[1]);
    // Event 2 is missing, so the wait fails as a whole and must leave event 0 set. The next line
    // proves that by consuming it, which is why event 0 has to be set again before the wait that
    // succeeds.
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0) << "a failed wait-all consumed an event";
    SetEvent(h[0]);
    SetEvent(h[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait-all cleared the auto-reset events 0 and 2 together; the manual-reset
    // event 1 stays set.
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h[2], 0), WAIT_TIMEOUT);
    // A wait-all refuses a list that names the same object twice, whatever its state: h[0] is not
    // signalled here, yet the result is WAIT_FAILED and not WAIT_TIMEOUT.
    HANDLE twice[2] = {h[0], h[0]};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(KernelWaits, TimeOutWithNothingSignalled) {
    HANDLE h = NewEvent(false);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h, 5), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST(KernelWaits, BadArgumentsFail) {
    HANDLE h = NewEvent(false);
    HANDLE closed = NewEvent(false);
    CloseHandle(closed);
    HANDLE mixed[2] = {h, closed};
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    // One closed handle fails the whole wait, although the other handle is valid.
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
    // The array holds two handles, so the count has to be refused before any element beyond them
    // is read.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
    CloseHandle(h);
}

TEST(KernelHandles, ClosedUnknownAndWrongKindHandlesFailHarmlessly) {
    HANDLE h = NewEvent(false);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_FALSE(SetEvent(h));
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(SetEvent(reinterpret_cast<HANDLE>(0x7654321)));
    // Handle values are not handed out again. If they were, code still holding the closed handle
    // would signal an unrelated new event; the wait on the new event below confirms that the stale
    // SetEvent left it alone.
    HANDLE again = NewEvent(false);
    EXPECT_NE(again, h) << "a handle value was reused";
    EXPECT_FALSE(SetEvent(h)) << "the stale handle reached the new event";
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}

// The parameter carries a number, not an address. It goes through uintptr_t because a pointer may
// be wider than DWORD and cannot be cast to it directly; a parameter of 9 gives exit code 9.
DWORD WINAPI ReturnParameter(LPVOID pv) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(pv)); }

// Keeps a thread alive until the test sets the event passed as pv. With an auto-reset event one
// signal releases one such thread and is used up by it.
DWORD WINAPI WaitThenReturn(LPVOID pv) {
    WaitForSingleObject(static_cast<HANDLE>(pv), INFINITE);
    return 5;
}

TEST(KernelThreads, HandleIsSignalledAtTheEndAndKeepsTheExitCode) {
    HANDLE hGo = NewEvent(false);
    DWORD dwId = 0;
    HANDLE hThread = CreateThread(nullptr, 0, WaitThenReturn, hGo, 0, &dwId);
    ASSERT_NE(hThread, nullptr);
    EXPECT_NE(dwId, 0u);
    EXPECT_NE(dwId, GetCurrentThreadId());
    ASSERT_TRUE(kernel_test::WaitUntilBlocked(hThread));
    DWORD dwCode = 0;
    // Asking for the code of a running thread succeeds and gives STILL_ACTIVE, so the return value
    // alone does not tell that the thread has ended.
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwCode));
    EXPECT_EQ(dwCode, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(SetEvent(hThread)) << "a thread handle is no event";
    SetEvent(hGo);
    EXPECT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_OBJECT_0) << "a thread's end is not consumed";
    EXPECT_TRUE(GetExitCodeThread(hThread, &dwCode));
    EXPECT_EQ(dwCode, 5u);
    EXPECT_TRUE(kernel_test::WaitUntilBlocked(hThread)) << "an ended thread counts as blocked";
    CloseHandle(hThread);
    CloseHandle(hGo);
}

DWORD WINAPI RecordThreadId(LPVOID pv) {
    *static_cast<DWORD*>(pv) = GetCurrentThreadId();
    return 0;
}

TEST(KernelThreads, ThreadIdSeenInsideIsTheOneCreateThreadGave) {
    DWORD dwInside = 0, dwGiven = 0;
    HANDLE hThread = CreateThread(nullptr, 0, RecordThreadId, &dwInside, 0, &dwGiven);
    // The wait must come before dwInside is read: the other thread writes it without a lock, and
    // it also points into this stack frame.
    ASSERT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(dwInside, dwGiven);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    CloseHandle(hThread);
}

TEST(KernelThreads, WaitAnyOverSeveralThreadsWakesForTheOneThatEnded) {
    HANDLE hGo = NewEvent(false);
    HANDLE h[2] = {CreateThread(nullptr, 0, WaitThenReturn, hGo, 0, nullptr),
                   CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(9), 0, nullptr)};
    // Thread 0 is held by hGo, so only thread 1 can end this wait. Its end is not consumed, which
    // lets the wait-all below finish as soon as thread 0 ends too.
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    SetEvent(hGo);
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, INFINITE), WAIT_OBJECT_0);
    for (HANDLE x : h) CloseHandle(x);
    CloseHandle(hGo);
}

TEST(KernelSeams, WaitUntilBlockedReturnsOnlyAfterTheWorkerHandledEachEvent) {
    WaitLoop loop;
    loop.vHandles = {NewEvent(false), NewEvent(false), NewEvent(false)};
    loop.Start();
    ASSERT_TRUE(kernel_test::WaitUntilBlocked(loop.hThread));
    EXPECT_TRUE(loop.vResults.empty());
    SetEvent(loop.vHandles[1]);
    ASSERT_TRUE(kernel_test::WaitUntilBlocked(loop.hThread));
    EXPECT_EQ(loop.vResults, (std::vector<DWORD>{1}));
    for (int i = 0; i < 50; ++i) {
        SetEvent(loop.vHandles[i % 2]);
        ASSERT_TRUE(kernel_test::WaitUntilBlocked(loop.hThread));
        // One result was logged before the loop, so pass i must leave 2 + i of them: 2 after the
        // first pass and 51 after the last. A WaitUntilBlocked that returned too early would show
        // here as a missing entry, or as a data race on the unlocked vector.
        ASSERT_EQ(loop.vResults.size(), 2u + i);
        ASSERT_EQ(loop.vResults.back(), static_cast<DWORD>(i % 2));
    }
    loop.Stop();
    for (HANDLE x : loop.vHandles) CloseHandle(x);
}

TEST(KernelSeams, WaitUntilBlockedFailsForNoThread) {
    HANDLE h = NewEvent(false);
    EXPECT_FALSE(kernel_test::WaitUntilBlocked(h, 0));
    EXPECT_FALSE(kernel_test::WaitUntilBlocked(nullptr, 0));
    CloseHandle(h);
}

TEST(KernelHandles, EventClosedWhileWaitedOnStaysAliveForItsHolders) {
    int nBaseline = kernel_test::LiveObjectCount();
    WaitLoop loop;
    loop.vHandles = {NewEvent(false), NewEvent(false)};
    HANDLE hNotify = loop.vHandles[0];
    std::shared_ptr<kernel_internal::KernelEvent> held = kernel_internal::RetainEvent(hNotify);
    ASSERT_NE(held, nullptr);
    loop.Start();
    ASSERT_TRUE(kernel_test::WaitUntilBlocked(loop.hThread));
    // The close ends the handle at once, so SetEvent and RetainEvent on it fail, but the event
    // itself lives on through held and the wait in progress.
    EXPECT_TRUE(CloseHandle(hNotify));
    EXPECT_FALSE(SetEvent(hNotify));
    EXPECT_EQ(kernel_internal::RetainEvent(hNotify), nullptr);
    kernel_internal::Signal(held);  // as a buffer's notification list would, after the close
    // The worker logs index 0, then waits again with the closed handle in its list and gets
    // WAIT_FAILED, which ends its loop. An ended thread counts as blocked, so this still returns
    // true and vResults holds exactly one entry.
    ASSERT_TRUE(kernel_test::WaitUntilBlocked(loop.hThread));
    EXPECT_EQ(loop.vResults, (std::vector<DWORD>{0}));
    // The last reference the test holds must go before the objects are counted, or the closed
    // event could still be among them.
    held.reset();
    loop.Stop();
    CloseHandle(loop.vHandles[1]);
    EXPECT_EQ(kernel_test::LiveObjectCount(), nBaseline);
}

TEST(KernelInternal, RetainEventAcceptsOnlyLiveEvents) {
    HANDLE hGo = NewEvent(false);
    HANDLE hThread = CreateThread(nullptr, 0, WaitThenReturn, hGo, 0, nullptr);
    EXPECT_EQ(kernel_internal::RetainEvent(hThread), nullptr);
    EXPECT_EQ(kernel_internal::RetainEvent(nullptr), nullptr);
    kernel_internal::Signal(nullptr);
    auto event = kernel_internal::RetainEvent(hGo);
    EXPECT_FALSE(kernel_internal::IsSignalled(event));
    kernel_internal::Signal(event);
    // The thread can end only after its wait has taken the signal, so once this returns the event
    // is certain to be clear again.
    EXPECT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(kernel_internal::IsSignalled(event)) << "the thread consumed it";
    CloseHandle(hThread);
    CloseHandle(hGo);
}

// Signals from another thread race with the wait; each one must be seen exactly once.
DWORD WINAPI SignalMany(LPVOID pv) {
    // Copies the shared pointer, so the thread has its own reference to the event. The pointer it
    // copies from is a local of the test, which therefore must not return before this thread ends.
    auto event = *static_cast<std::shared_ptr<kernel_internal::KernelEvent>*>(pv);
    for (int i = 0; i < 1000; ++i) kernel_internal::Signal(event);
    return 0;
}

TEST(KernelInternal, SignalFromAnotherThreadWakesTheWaiter) {
    // Manual-reset, so the signals that follow the first change nothing and the wait below
    // succeeds whether it starts before, during or after them.
    HANDLE hEvent = NewEvent(true);
    auto event = kernel_internal::RetainEvent(hEvent);
    HANDLE hThread = CreateThread(nullptr, 0, SignalMany, &event, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(hEvent, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(hThread);
    CloseHandle(hEvent);
}

DWORD WINAPI TryEnter(LPVOID pv) {
    auto* cs = static_cast<LPCRITICAL_SECTION>(pv);
    if (!TryEnterCriticalSection(cs)) return FALSE;
    LeaveCriticalSection(cs);
    return TRUE;
}

// The attempt needs a thread of its own, because the owner of a critical section can always enter
// it again. TryEnter does not block and leaves the section if it got in, so the wait is short and
// the section's state is unchanged afterwards.
DWORD TryEnterFromOtherThread(LPCRITICAL_SECTION cs) {
    HANDLE hThread = CreateThread(nullptr, 0, TryEnter, cs, 0, nullptr);
    WaitForSingleObject(hThread, INFINITE);
    DWORD dwCode = 0;
    GetExitCodeThread(hThread, &dwCode);
    CloseHandle(hThread);
    return dwCode;
}

TEST(KernelCriticalSection, IsRecursiveAndHeldUntilLeftAsOftenAsEntered) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // A successful try counts as an entry like the others, which makes three. After two leaves one
    // is still open and the other thread is refused; the third leave frees the section.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(TryEnterFromOtherThread(&cs), static_cast<DWORD>(FALSE));
    LeaveCriticalSection(&cs);
    EXPECT_EQ(TryEnterFromOtherThread(&cs), static_cast<DWORD>(TRUE));
    DeleteCriticalSection(&cs);
}

TEST(KernelSeams, CountingSleepCountsAndCallsBack) {
    std::vector<DWORD> seen;
    kernel_test::InstallCountingSleep([&seen](DWORD ms) { seen.push_back(ms); });
    Sleep(10);
    Sleep(0);
    // The largest finite sleep, 4294967294 ms. With the 10 before it the total is 4294967304, more
    // than 32 bits hold, so the sum has to be kept in 64 bits.
    Sleep(INFINITE - 1);
    EXPECT_EQ(kernel_test::SleepCalls(), 3);
    EXPECT_EQ(kernel_test::SleptMilliseconds(), uint64_t{10} + (INFINITE - 1));
    EXPECT_EQ(seen, (std::vector<DWORD>{10, 0, INFINITE - 1}));
    // The callback refers to the local vector seen, so it must not stay installed beyond this
    // test.
    kernel_test::Reset();
    kernel_test::InstallCountingSleep();
    EXPECT_EQ(kernel_test::SleepCalls(), 0) << "installing starts the count again";
    Sleep(3);
    EXPECT_EQ(kernel_test::SleptMilliseconds(), 3u);
    EXPECT_EQ(kernel_test::SleepCalls(), 1);
    kernel_test::Reset();
    Sleep(1);
    EXPECT_EQ(kernel_test::SleepCalls(), 0) << "after Reset, Sleep is real and uncounted";
    EXPECT_EQ(kernel_test::SleptMilliseconds(), 0u);
}

// An injected failure makes nothing (null, no object left behind) for exactly the calls it names;
// the calls around it work, every call is counted, and the other operation is untouched.
TEST(KernelSeams, InjectedFailuresMakeNothingForTheCallsTheyName) {
    using kernel_test::Op;
    struct Case {
        const char* name;
        Op op;
        // The first skip calls work, then count calls fail: 1 and 2 give works, fails, fails,
        // works. A count of -1 fails without end, and 0 fails nothing.
        int skip, count;
        std::vector<bool> made;  // for four calls in a row
    };
    const Case cases[] = {
        {"the 2nd and 3rd events", Op::CreateEvent, 1, 2, {true, false, false, true}},
        {"every event", Op::CreateEvent, 0, -1, {false, false, false, false}},
        {"the 2nd and 3rd threads", Op::CreateThread, 1, 2, {true, false, false, true}},
        {"every thread", Op::CreateThread, 0, -1, {false, false, false, false}},
        {"no failure", Op::CreateThread, 0, 0, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the call counts and any failure left from the previous case; the baseline of live
        // objects is taken after it.
        kernel_test::Reset();
        const int nLive = kernel_test::LiveObjectCount();
        kernel_test::InjectFailure(c.op, c.skip, c.count);
        std::vector<HANDLE> handles;
        for (int i = 0; i < 4; ++i) {
            handles.push_back(c.op == Op::CreateEvent
                                  ? CreateEventA(nullptr, FALSE, FALSE, nullptr)
                                  : CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr));
        }
        std::vector<bool> made;
        for (HANDLE h : handles) made.push_back(h != nullptr);
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(kernel_test::CallCount(c.op), 4) << "failed calls are counted too";
        EXPECT_EQ(kernel_test::CallCount(c.op == Op::CreateEvent ? Op::CreateThread : Op::CreateEvent), 0);
        EXPECT_EQ(kernel_test::LiveObjectCount(), nLive + std::count(made.begin(), made.end(), true));
        for (HANDLE h : handles) {
            if (h == nullptr) continue;
            if (c.op == Op::CreateThread) {
                // Waiting for the thread's end before closing makes the count below dependable,
                // since a thread still running could keep its object alive.
                EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
            }
            CloseHandle(h);
        }
        EXPECT_EQ(kernel_test::LiveObjectCount(), nLive);
    }
    // OP_COUNT is one past the last valid operation. Even with a count of -1 it must make no call
    // fail, and its call count reads 0.
    kernel_test::InjectFailure(static_cast<Op>(kernel_internal::OP_COUNT), 0, -1);
    EXPECT_EQ(kernel_test::CallCount(static_cast<Op>(kernel_internal::OP_COUNT)), 0);
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(h, nullptr) << "an operation outside the list sets nothing";
    CloseHandle(h);
}

TEST(KernelSeams, FakeCounterReplacesThePerformanceCounter) {
    LARGE_INTEGER li;
    // A frequency of 10000000 makes one tick 100 ns. The counter stands still until it is advanced
    // or set, so 5 plus 10 reads exactly 15, and it may even be set to a negative value.
    kernel_test::InstallFakeCounter(10000000, 5);
    EXPECT_TRUE(QueryPerformanceFrequency(&li));
    EXPECT_EQ(li.QuadPart, 10000000);
    QueryPerformanceCounter(&li);
    EXPECT_EQ(li.QuadPart, 5);
    kernel_test::AdvanceFakeCounter(10);
    QueryPerformanceCounter(&li);
    EXPECT_EQ(li.QuadPart, 15);
    kernel_test::SetFakeCounter(-3);
    QueryPerformanceCounter(&li);
    EXPECT_EQ(li.QuadPart, -3);
    kernel_test::Reset();
    QueryPerformanceFrequency(&li);
    EXPECT_EQ(li.QuadPart, 1000000000) << "the real counter counts nanoseconds";
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    QueryPerformanceCounter(&b);
    EXPECT_GT(a.QuadPart, 0);
    // Two reads in quick succession may give the same value, so the counter is only required not
    // to go back.
    EXPECT_GE(b.QuadPart, a.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

}  // namespace
