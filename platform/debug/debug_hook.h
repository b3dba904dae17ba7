// The debug channel's test hook. A program leaves it null, so a report costs one atomic load more;
// the testing target sets it before main. Private to the debug sources and the testing target.
#pragma once

#include <atomic>
#include <string>

namespace debug_report_internal {

class TestHook {
public:
    // True when a capture sink stands in for stderr: it has taken `text` and `*pAnswer` is its answer.
    virtual bool SinkTakes(const std::string& text, int* pAnswer) = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline TestHook* CurrentTestHook() { return g_pTestHook.load(std::memory_order_acquire); }

}  // namespace debug_report_internal
