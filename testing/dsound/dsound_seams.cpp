// The software DirectSound's test seams that every device asks: the fault table, the failures of
// Restore and the output chosen by name.
#include <atomic>
#include <mutex>

#include "platform/dsound/dsound_hook.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/dsound/output_offline.h"
#include "testing/fault_table.h"
#include "testing/hooked_seams.h"

namespace {

// Answers the questions the software DirectSound puts to its test hook, and gives tests the
// functions that set those answers. One DsoundSeams object, reached through Seams(), holds the
// fault table, a countdown of Restore failures and the chosen output; the dsound_test functions
// write them and the hook's overrides read them. The countdown and the choice are atomics and the
// table does its own locking, so the two sides may run on different threads. Reset puts the three
// back one after another, not as a single step.
enum class Choice { Default, Sdl, Pulse, Offline };

class DsoundSeams final : public dsound_internal::TestHook {
public:
    HRESULT CheckFault(dsound_internal::Op op) override {
        HRESULT code = DS_OK;
        return m_faults.Enter(op, &code) ? code : DS_OK;
    }

    bool ConsumeRestoreFailure() override {
        int n = m_nRestoreFailures.load(std::memory_order_relaxed);
        // A failed exchange reloads n, so two threads never use up the same failure. With 1 left,
        // one caller gets true, the other then reads 0 and gets false; the count never drops below
        // 0 here.
        while (n > 0 && !m_nRestoreFailures.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
        }
        return n > 0;
    }

    std::unique_ptr<dsound_internal::AudioOutput> CreateOutput() override {
        switch (m_chosen.load(std::memory_order_acquire)) {
            case Choice::Offline:
                return dsound_internal::CreateOfflineOutput();
            case Choice::Sdl:
                return dsound_internal::CreateSdlOutput();
            case Choice::Pulse:
                return dsound_internal::CreatePulseOutput();
            case Choice::Default:
                break;
        }
        // Null is the answer for Default: the hook builds no output of its own then.
        return nullptr;
    }

    bexaro_testing::FaultTable<dsound_internal::Op, dsound_internal::OP_COUNT, HRESULT> m_faults;
    std::atomic<int> m_nRestoreFailures{0};
    std::atomic<Choice> m_chosen{Choice::Default};
};

DsoundSeams& Seams() { return bexaro_testing::HookedSeams<DsoundSeams>(dsound_internal::g_pTestHook); }

[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

namespace dsound_test {

bool SelectOutput(std::string_view name) {
    struct Named {
        std::string_view name;
        Choice choice;
    };
    static constexpr Named OUTPUTS[] = {{"default", Choice::Default},
                                        {"sdl", Choice::Sdl},
                                        {"pulse", Choice::Pulse},
                                        {"offline", Choice::Offline}};
    for (const Named& output : OUTPUTS) {
        if (output.name != name) continue;
        Seams().m_chosen.store(output.choice, std::memory_order_release);
        return true;
    }
    return false;
}

void RestoreKeepsFailing(int count) { Seams().m_nRestoreFailures.store(count, std::memory_order_relaxed); }

void InjectFailure(Op op, int skip, int count, HRESULT code) {
    // Replaces what was set for op before. With skip 2 and count 1, two calls pass, the third
    // fails and the fourth passes again.
    Seams().m_faults.Inject(op, skip, count, code);
}

int CallCount(Op op) { return Seams().m_faults.Calls(op); }

void Reset() {
    DsoundSeams& s = Seams();
    s.m_faults.Clear();
    s.m_nRestoreFailures.store(0, std::memory_order_relaxed);
    s.m_chosen.store(Choice::Default, std::memory_order_release);
}

}  // namespace dsound_test
