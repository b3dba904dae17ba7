// The kernel's test seams: the fake performance counter, the counting Sleep, the replaced command
// line, and the queries of the kernel objects' state (blocked threads, live objects).
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/kernel/kernel_hook.h"
#include "platform/kernel/kernel_objects.h"
#include "testing/fault_table.h"
#include "testing/hooked_seams.h"
#include "testing/kernel/kernel_testing.h"

namespace {

// Stands in for the kernel emulation's clock, Sleep and command line when a test asks for it, and
// lets tests fail calls or wait for a thread to block. The kernel_test functions write into the
// one KernelSeams object and the hook's overrides read it. Each override reports through its
// result whether a replacement is active: false or null means none is. The flags are set last on
// install, so a thread that sees one also sees the values stored before it. The last two functions
// bypass this object and query the kernel objects themselves.
class KernelSeams final : public kernel_internal::TestHook {
public:
    bool Fails(kernel_internal::Op op) override { return m_faults.Enter(op); }

    bool FakeCounterFrequency(int64_t* pFrequency) override {
        // The acquire pairs with the release in InstallFakeCounter, so the relaxed load below
        // cannot miss the installed value.
        if (!m_bFakeCounter.load(std::memory_order_acquire)) return false;
        *pFrequency = m_nFakeFrequency.load(std::memory_order_relaxed);
        return true;
    }

    bool FakeCounterValue(int64_t* pValue) override {
        if (!m_bFakeCounter.load(std::memory_order_acquire)) return false;
        *pValue = m_nFakeValue.load(std::memory_order_relaxed);
        return true;
    }

    bool TakeSleep(DWORD dwMilliseconds) override {
        if (!m_bCounting.load(std::memory_order_acquire)) return false;
        m_nSleepCalls.fetch_add(1, std::memory_order_relaxed);
        m_nSleptMs.fetch_add(dwMilliseconds, std::memory_order_relaxed);
        std::function<void(DWORD)> onSleep;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied so that the callback runs with the lock released. It may then call
            // InstallCountingSleep or Reset, which take the same mutex, and it stays alive if
            // another thread replaces it meanwhile.
            onSleep = m_onSleep;
        }
        if (onSleep) onSleep(dwMilliseconds);
        return true;
    }

    LPSTR ReplacedCommandLine() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The pointer leads into m_strLine itself and outlives the lock, so it holds only until
        // the next SetCommandLine or Reset.
        return m_bLineReplaced ? m_strLine.data() : nullptr;
    }

    bexaro_testing::FaultTable<kernel_internal::Op, kernel_internal::OP_COUNT> m_faults;

    std::atomic<bool> m_bFakeCounter{false};
    std::atomic<int64_t> m_nFakeFrequency{0};
    std::atomic<int64_t> m_nFakeValue{0};

    std::atomic<bool> m_bCounting{false};
    std::atomic<int> m_nSleepCalls{0};
    std::atomic<uint64_t> m_nSleptMs{0};

    std::mutex m_mutex;  // the callback and the command line
    std::function<void(DWORD)> m_onSleep;
    std::string m_strLine;
    // Kept apart from the text because an empty line is a valid replacement: SetCommandLine("")
    // gives an empty string, nullptr the real line.
    bool m_bLineReplaced = false;
};

KernelSeams& Seams() { return bexaro_testing::HookedSeams<KernelSeams>(kernel_internal::g_pTestHook); }

[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

namespace kernel_test {

void InjectFailure(Op op, int skip, int count) { Seams().m_faults.Inject(op, skip, count); }

int CallCount(Op op) { return Seams().m_faults.Calls(op); }

void InstallFakeCounter(int64_t frequency, int64_t start) {
    KernelSeams& s = Seams();
    s.m_nFakeFrequency.store(frequency, std::memory_order_relaxed);
    s.m_nFakeValue.store(start, std::memory_order_relaxed);
    // Must come after the two stores above; set earlier, it could let a reader take the frequency
    // or value of a former install.
    s.m_bFakeCounter.store(true, std::memory_order_release);
}

void SetFakeCounter(int64_t value) { Seams().m_nFakeValue.store(value, std::memory_order_relaxed); }

// A single atomic addition, so advances from several threads all count: from 500, steps of 250 and
// 100 give 850 in either order.
void AdvanceFakeCounter(int64_t delta) { Seams().m_nFakeValue.fetch_add(delta, std::memory_order_relaxed); }

void InstallCountingSleep(std::function<void(DWORD)> onSleep) {
    KernelSeams& s = Seams();
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        s.m_onSleep = std::move(onSleep);
    }
    s.m_nSleepCalls.store(0, std::memory_order_relaxed);
    s.m_nSleptMs.store(0, std::memory_order_relaxed);
    // Counting starts only once the callback is in place and the totals are 0.
    s.m_bCounting.store(true, std::memory_order_release);
}

int SleepCalls() { return Seams().m_nSleepCalls.load(std::memory_order_relaxed); }

uint64_t SleptMilliseconds() { return Seams().m_nSleptMs.load(std::memory_order_relaxed); }

void SetCommandLine(const char* commandLine) {
    KernelSeams& s = Seams();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_bLineReplaced = commandLine != nullptr;
    s.m_strLine = commandLine ? commandLine : "";
}

void Reset() {
    KernelSeams& s = Seams();
    s.m_faults.Clear();
    s.m_bFakeCounter.store(false, std::memory_order_release);
    s.m_bCounting.store(false, std::memory_order_release);
    s.m_nSleepCalls.store(0, std::memory_order_relaxed);
    s.m_nSleptMs.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_onSleep = nullptr;
    s.m_strLine.clear();
    s.m_bLineReplaced = false;
}

bool WaitUntilBlocked(HANDLE hThread, DWORD timeoutMs) {
    using namespace kernel_internal;
    // The shared pointer keeps the thread object alive through the wait, even if its handle is
    // closed meanwhile.
    std::shared_ptr<KernelObject> object = LookUpHandle(hThread);
    // The kind has to be checked first, as the static_cast below does no check of its own.
    if (!object || object->m_kind != ObjectKind::KIND_THREAD) return false;
    auto& thread = static_cast<KernelThread&>(*object);
    auto blockedOrEnded = [&thread] { return thread.m_bBlocked || thread.m_bSignalled; };
    std::unique_lock<std::mutex> lock(StateLock());
    // INFINITE needs its own branch: taken as a number it would be a wait of 4294967295 ms, about
    // 49.7 days.
    if (timeoutMs == INFINITE) {
        BlockedChanged().wait(lock, blockedOrEnded);
        return true;
    }
    // Returns the condition's value at the end, so a thread that blocks just as the time runs out
    // still gives true. A timeout of 0 simply tests the present state.
    return BlockedChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs), blockedOrEnded);
}

int LiveObjectCount() { return kernel_internal::LiveKernelObjects(); }

}  // namespace kernel_test
