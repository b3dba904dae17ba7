// The debug channel's test seam: the capture sink that stands in for stderr.
#include <functional>
#include <mutex>

#include "platform/debug/debug_hook.h"
#include "testing/debug/debug_testing.h"
#include "testing/hooked_seams.h"

namespace {

// Passes report texts to a function chosen by a test: SetSink stores it, SinkTakes calls it and
// hands its result back through pAnswer. Both reach the stored function under the same mutex.
class DebugSeams final : public debug_report_internal::TestHook {
public:
    bool SinkTakes(const std::string& text, int* pAnswer) override {
        std::function<int(const std::string&)> sink;
        {
            // Only the copy is made under the lock. The sink runs after its release, so it may
            // itself call SetSink or Reset without deadlocking.
            std::lock_guard<std::mutex> lock(m_mutex);
            sink = m_sink;
        }
        if (!sink) return false;
        *pAnswer = sink(text);
        return true;
    }

    std::mutex m_mutex;
    std::function<int(const std::string&)> m_sink;
};

DebugSeams& Seams() { return bexaro_testing::HookedSeams<DebugSeams>(debug_report_internal::g_pTestHook); }

[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

void debug_test::SetSink(std::function<int(const std::string& text)> sink) {
    DebugSeams& s = Seams();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    s.m_sink = std::move(sink);
}

void debug_test::Reset() { SetSink(nullptr); }
