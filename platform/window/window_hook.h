// The window layer's test hook. A program leaves it null, so each place below costs one atomic load;
// the testing target sets it before main. Private to the window sources and the testing target.
#pragma once

#include <atomic>
#include <memory>

#include "platform/window/window_backend.h"

namespace window_internal {

class TestHook {
public:
    // The window system a test chose for the next window to open it (the fake one), or null for X11.
    virtual std::unique_ptr<WindowSystem> MakeWindowSystem() = 0;
    // True when the test answers GetAsyncKeyState itself; then `*pState` is its answer for `vk`.
    virtual bool AsyncKeyState(int vk, SHORT* pState) = 0;

protected:
    ~TestHook() = default;
};

extern std::atomic<TestHook*> g_pTestHook;

inline TestHook* CurrentTestHook() { return g_pTestHook.load(std::memory_order_acquire); }

}  // namespace window_internal
