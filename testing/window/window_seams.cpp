// The window layer's test seams: the choice of the fake window system and the GetAsyncKeyState hook.
// (The fake window system's own seams, its injected events and its drawing, are in window_fake.cpp.)
#include <functional>

#include "platform/window/window_hook.h"
#include "testing/hooked_seams.h"
#include "testing/window/window_fake.h"
#include "testing/window/window_testing.h"

namespace {

// Main thread only, as every window function.
class WindowSeams final : public window_internal::TestHook {
public:
    std::unique_ptr<window_internal::WindowSystem> MakeWindowSystem() override {
        return m_bUseFake ? window_fake::MakeFakeWindowSystem() : nullptr;
    }

    bool AsyncKeyState(int vk, SHORT* pState) override {
        if (!m_keyHook) return false;
        *pState = m_keyHook(vk);
        return true;
    }

    bool m_bUseFake = false;
    std::function<SHORT(int)> m_keyHook;
};

WindowSeams& Seams() { return bexaro_testing::HookedSeams<WindowSeams>(window_internal::g_pTestHook); }

[[maybe_unused]] const bool g_bHooked = (Seams(), true);  // before main

}  // namespace

void window_test::SetAsyncKeyStateHook(std::function<SHORT(int vk)> hook) {
    Seams().m_keyHook = std::move(hook);
}

void window_test::UseFakeWindowSystem() {
    window_internal::ForgetEverything();
    Seams().m_bUseFake = true;
}

void window_test::Reset() {
    window_internal::ForgetEverything();
    Seams().m_bUseFake = false;
    Seams().m_keyHook = nullptr;
}
