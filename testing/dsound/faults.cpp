// Fault table of the software DirectSound and the seams that set it.
#include "platform/dsound/faults.h"

#include <array>
#include <mutex>

namespace {

// Decides, call by call, whether an operation is to fail, and counts the calls. Tests set faults
// through dsound_test; CheckFault and ConsumeRestoreFailure use them up. Both sides share the
// table behind Table() and hold its mutex throughout, so each decision and its count change
// together.
constexpr int kOpCount = static_cast<int>(dsound_test::Op::Restore) + 1;

bool IsOp(int i) { return i >= 0 && i < kOpCount; }

struct Fault {
    HRESULT code = DS_OK;
    int count = 0;  // < 0: forever
    int skip = 0;
};

struct FaultTable {
    std::mutex mutex;
    std::array<Fault, kOpCount> faults{};
    std::array<int, kOpCount> calls{};
    int restoreFailures = 0;
};

FaultTable& Table() {
    static FaultTable table;
    return table;
}

}  // namespace

namespace dsound {

HRESULT CheckFault(dsound_test::Op op) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const int i = static_cast<int>(op);
    if (!IsOp(i)) return DS_OK;
    ++t.calls[i];
    Fault& f = t.faults[i];
    // Tested before skip, so a used-up fault lets calls through. With skip 2 and count 1, two
    // calls pass, the third fails and brings count to 0, and the fourth passes. A negative count
    // is never decremented and so never runs out.
    if (f.count == 0) return DS_OK;
    if (f.skip > 0) {
        --f.skip;
        return DS_OK;
    }
    if (f.count > 0) --f.count;
    return f.code;
}

bool ConsumeRestoreFailure() {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.restoreFailures <= 0) return false;
    --t.restoreFailures;
    return true;
}

}  // namespace dsound

namespace dsound_test {

void RestoreKeepsFailing(int count) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.restoreFailures = count;
}

void InjectFailure(Op op, int skip, int count, HRESULT code) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const int i = static_cast<int>(op);
    if (!IsOp(i)) return;
    // Replaces any earlier fault for this operation, while its call count runs on.
    t.faults[i] = Fault{code, count, skip < 0 ? 0 : skip};
}

int CallCount(Op op) {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const int i = static_cast<int>(op);
    return IsOp(i) ? t.calls[i] : 0;
}

void ResetFaults() {
    FaultTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.faults.fill(Fault{});
    t.calls.fill(0);
    t.restoreFailures = 0;
}

}  // namespace dsound_test
