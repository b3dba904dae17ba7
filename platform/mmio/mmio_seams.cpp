// The file functions' test seams: injected failures, short transfers, stalls, hooks, call counts and
// the buffer of files opened later.
#include "platform/mmio/mmio_seams.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Lets tests steer the file functions: the setters store faults per operation in one mutex-guarded
// state, and EnterOp turns them into a plan for each call. Every setter ends by recomputing an
// atomic flag, so with nothing installed a call only counts itself and returns without locking.
// Operation values index the arrays directly, so the setters ignore values out of range and
// CallCount answers 0 for them.
bool IsOp(mmio_test::MmioOp op) { return op >= 0 && op < mmio_test::MMIO_OP_COUNT; }

struct OpFaults {
    int skip = 0;
    int failCount = 0;  // < 0: fail forever
    long maxBytes = -1;
    unsigned stallMs = 0;
    std::function<void()> hook;
    int calls = 0;
};

struct SeamState {
    std::mutex lock;
    OpFaults ops[mmio_test::MMIO_OP_COUNT];
    size_t cbWindow = 0;
    bool useMapping = false;
};

// Built on first use, so it also exists for callers that run during static initialisation.
SeamState& Seam() {
    static SeamState s;
    return s;
}

// Set while any fault, hook or stall is installed, so normal calls skip the seam's lock.
std::atomic<bool> g_bSeamActive{false};
// Counting is always on, so CallCount works without any other setting.
std::atomic<int> g_aCalls[mmio_test::MMIO_OP_COUNT];

// The caller must hold s.lock. The flag is recomputed from all operations, because one fault
// running out must not switch off another still installed.
void RefreshSeamActiveLocked(SeamState& s) {
    bool active = s.cbWindow != 0 || s.useMapping;
    for (const OpFaults& o : s.ops)
        active = active || o.failCount != 0 || o.maxBytes >= 0 || o.stallMs != 0 || static_cast<bool>(o.hook);
    g_bSeamActive.store(active, std::memory_order_release);
}

}  // namespace

namespace mmio_seams {

CallPlan EnterOp(mmio_test::MmioOp op) {
    g_aCalls[op].fetch_add(1, std::memory_order_relaxed);
    CallPlan plan;
    if (!g_bSeamActive.load(std::memory_order_acquire)) return plan;
    std::function<void()> hook;
    unsigned stallMs = 0;
    {
        SeamState& s = Seam();
        std::lock_guard<std::mutex> guard(s.lock);
        OpFaults& o = s.ops[op];
        // Copied under the lock but run after its release: the mutex is not recursive, so a hook
        // that calls a setter would otherwise deadlock.
        hook = o.hook;
        stallMs = o.stallMs;
        plan.maxBytes = o.maxBytes;
        // With skip 2 and failCount 1, two calls pass, the third fails and the count reaches 0. A
        // negative count is never decremented, so it keeps failing.
        if (o.skip > 0) {
            --o.skip;
        } else if (o.failCount != 0) {
            plan.fail = true;
            if (o.failCount > 0 && --o.failCount == 0) RefreshSeamActiveLocked(s);
        }
    }
    if (hook) hook();
    if (stallMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    return plan;
}

// With nothing installed both outputs stay untouched, so the caller must fill in its defaults
// first.
void BufferChoice(size_t* pcbWindow, bool* pbUseMapping) {
    if (!g_bSeamActive.load(std::memory_order_acquire)) return;
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    *pcbWindow = s.cbWindow;
    *pbUseMapping = s.useMapping;
}

}  // namespace mmio_seams

namespace mmio_test {

void InjectFailure(MmioOp op, int skip, int count) {
    if (!IsOp(op)) return;
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ops[op].skip = skip;
    s.ops[op].failCount = count;
    RefreshSeamActiveLocked(s);
}

void LimitBytes(MmioOp op, long maxBytes) {
    if (!IsOp(op)) return;
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ops[op].maxBytes = maxBytes;
    RefreshSeamActiveLocked(s);
}

void SetHook(MmioOp op, std::function<void()> hook) {
    if (!IsOp(op)) return;
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ops[op].hook = std::move(hook);
    RefreshSeamActiveLocked(s);
}

void StallCalls(MmioOp op, unsigned milliseconds) {
    if (!IsOp(op)) return;
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ops[op].stallMs = milliseconds;
    RefreshSeamActiveLocked(s);
}

int CallCount(MmioOp op) { return IsOp(op) ? g_aCalls[op].load(std::memory_order_relaxed) : 0; }

void SetBuffer(size_t bytes, bool useMapping) {
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    s.cbWindow = bytes;
    s.useMapping = useMapping;
    RefreshSeamActiveLocked(s);
}

// A call that has already copied its hook and stall still runs them after this returns.
void Reset() {
    SeamState& s = Seam();
    std::lock_guard<std::mutex> guard(s.lock);
    for (OpFaults& o : s.ops) o = OpFaults();
    for (std::atomic<int>& c : g_aCalls) c.store(0, std::memory_order_relaxed);
    s.cbWindow = 0;
    s.useMapping = false;
    RefreshSeamActiveLocked(s);
}

}  // namespace mmio_test
