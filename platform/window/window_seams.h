// The state of the window layer's test seams (set through testing/window/window_testing.h), as the window sources
// ask it. Private to the window sources.
#pragma once

#include "platform/win32.h"

namespace window_seams {

// Whether windows are made in the in-memory fake window system instead of X11.
bool FakeWindowSystemSelected();

// True when a test's GetAsyncKeyState hook is installed; then `*pState` is its answer for `vk`.
bool HookedAsyncKeyState(int vk, SHORT* pState);

}  // namespace window_seams
