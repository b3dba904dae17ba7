// WaveReader's test seam: the failures of its allocations.
#include "testing/fault_table.h"
#include "testing/hooked_seams.h"
#include "testing/wave_reader/wave_reader_testing.h"

namespace {

// Answers WaveReader's question whether an operation should fail from the same fault table that
// the test functions below set, read and clear through Seams.
class WaveReaderSeams final : public wave_reader_internal::TestHook {
public:
    bool Fails(wave_reader_internal::Op op) override { return m_faults.Enter(op); }

    bexaro_testing::FaultTable<wave_reader_internal::Op, wave_reader_internal::OP_COUNT> m_faults;
};

WaveReaderSeams& Seams() {
    return bexaro_testing::HookedSeams<WaveReaderSeams>(wave_reader_internal::g_pTestHook);
}

// Initialized for the call to Seams; the comma operator discards its result and yields true.
[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

namespace wave_reader_test {

// With skip 2 and count 1, two calls work, the third fails and the fourth works.
void InjectFailure(Op op, int skip, int count) { Seams().m_faults.Inject(op, skip, count); }

int CallCount(Op op) { return Seams().m_faults.Calls(op); }

void Reset() { Seams().m_faults.Clear(); }

}  // namespace wave_reader_test
