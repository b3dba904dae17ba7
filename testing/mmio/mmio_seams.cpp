// The file functions' test seams: injected failures, short transfers, stalls, hooks, call counts and
// the buffer of files opened later.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "testing/fault_table.h"
#include "testing/hooked_seams.h"
#include "testing/mmio/mmio_testing.h"

namespace {

using mmio_internal::OP_COUNT;
using mmio_test::Op;

// Decides, for each call of a file function, whether it fails, how many bytes it may move and what
// runs before it. Failures and counts live in the fault table; limits, stalls, hooks and the
// buffer choice live in MmioSeams under its mutex. Tests change the latter through Set, which also
// refreshes m_bSettings, the flag that lets EnterOp and BufferChoice skip the lock while
// everything is at its default. A change made around Set would leave that flag stale.
bool IsOp(Op op) { return static_cast<int>(op) >= 0 && static_cast<int>(op) < OP_COUNT; }

struct OpSettings {
    long maxBytes = -1;
    unsigned stallMs = 0;
    std::function<void()> hook;
};

class MmioSeams final : public mmio_internal::TestHook {
public:
    mmio_internal::CallPlan EnterOp(Op op) override {
        mmio_internal::CallPlan plan;
        // Entered before the early return below, so calls are counted even when no other setting
        // is active.
        plan.fail = m_faults.Enter(op);
        if (!IsOp(op) || !m_bSettings.load(std::memory_order_acquire)) return plan;
        std::function<void()> hook;
        unsigned stallMs = 0;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            const OpSettings& o = m_aOps[static_cast<int>(op)];
            hook = o.hook;
            stallMs = o.stallMs;
            plan.maxBytes = o.maxBytes;
        }
        // Runs on a copy with the lock released, so a hook that blocks holds up no other thread
        // and may change settings itself. The plan is already filled in: a new limit set by the
        // hook counts from the next call. The hook also runs when the call is going to fail.
        if (hook) hook();
        if (stallMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        return plan;
    }

    void BufferChoice(size_t* pcbWindow, bool* pbUseMapping) override {
        // The caller's values stay untouched here. If only a hook or stall is set, the code goes
        // on and writes 0 and false.
        if (!m_bSettings.load(std::memory_order_acquire)) return;
        std::lock_guard<std::mutex> guard(m_mutex);
        *pcbWindow = m_cbWindow;
        *pbUseMapping = m_bUseMapping;
    }

    // Changes the settings under the lock, then says whether any is set, so that calls without one
    // skip the lock.
    template <typename Change>
    void Set(Change change) {
        std::lock_guard<std::mutex> guard(m_mutex);
        change();
        // Worked out afresh from all settings, so undoing one keeps the flag up while another
        // remains. A limit of 0 counts as set; only a negative one means none.
        bool bAny = m_cbWindow != 0 || m_bUseMapping;
        for (const OpSettings& o : m_aOps)
            bAny = bAny || o.maxBytes >= 0 || o.stallMs != 0 || static_cast<bool>(o.hook);
        m_bSettings.store(bAny, std::memory_order_release);
    }

    bexaro_testing::FaultTable<Op, OP_COUNT> m_faults;
    std::mutex m_mutex;
    OpSettings m_aOps[OP_COUNT];
    size_t m_cbWindow = 0;
    bool m_bUseMapping = false;
    std::atomic<bool> m_bSettings{false};  // any setting above differs from its default
};

MmioSeams& Seams() { return bexaro_testing::HookedSeams<MmioSeams>(mmio_internal::g_pTestHook); }

[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

namespace mmio_test {

void InjectFailure(Op op, int skip, int count) { Seams().m_faults.Inject(op, skip, count); }

void LimitBytes(Op op, long maxBytes) {
    // The table ignores an unknown operation by itself, but m_aOps is indexed directly and needs
    // this check.
    if (!IsOp(op)) return;
    MmioSeams& s = Seams();
    s.Set([&] { s.m_aOps[static_cast<int>(op)].maxBytes = maxBytes; });
}

void SetHook(Op op, std::function<void()> hook) {
    if (!IsOp(op)) return;
    MmioSeams& s = Seams();
    s.Set([&] { s.m_aOps[static_cast<int>(op)].hook = std::move(hook); });
}

void StallCalls(Op op, unsigned milliseconds) {
    if (!IsOp(op)) return;
    MmioSeams& s = Seams();
    s.Set([&] { s.m_aOps[static_cast<int>(op)].stallMs = milliseconds; });
}

int CallCount(Op op) { return Seams().m_faults.Calls(op); }

void SetBuffer(size_t bytes, bool useMapping) {
    MmioSeams& s = Seams();
    // Both fields change in one Set, so a file being opened never gets the size of one choice with
    // the kind of another.
    s.Set([&] {
        s.m_cbWindow = bytes;
        s.m_bUseMapping = useMapping;
    });
}

void Reset() {
    MmioSeams& s = Seams();
    s.m_faults.Clear();
    s.Set([&] {
        // A call already inside its hook or stall works on its own copy and is not cut short by
        // this.
        for (OpSettings& o : s.m_aOps) o = OpSettings();
        s.m_cbWindow = 0;
        s.m_bUseMapping = false;
    });
}

}  // namespace mmio_test
