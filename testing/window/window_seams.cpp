// The window layer's test seams: the choice of the fake window system and the GetAsyncKeyState hook.
// (The fake window system's own seams, its injected events and its drawing, are in fake/.)
#include "platform/window/window_seams.h"

#include <functional>

#include "platform/window/window_backend.h"
#include "testing/window/window_testing.h"

namespace {

bool g_bUseFake = false;  // main thread only, as every window function

std::function<SHORT(int)>& Hook() {
    static std::function<SHORT(int)> hook;
    return hook;
}

}  // namespace

namespace window_seams {

bool FakeWindowSystemSelected() { return g_bUseFake; }

bool HookedAsyncKeyState(int vk, SHORT* pState) {
    if (!Hook()) return false;
    *pState = Hook()(vk);
    return true;
}

}  // namespace window_seams

void window_test::SetAsyncKeyStateHook(std::function<SHORT(int vk)> hook) { Hook() = std::move(hook); }

void window_test::UseFakeWindowSystem() {
    window_internal::ForgetEverything();
    g_bUseFake = true;
}

void window_test::UseRealWindowSystem() {
    window_internal::ForgetEverything();
    g_bUseFake = false;
}
