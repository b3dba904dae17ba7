// Test seams of the window layer: a replaceable GetAsyncKeyState, and a window system without an X
// server whose events a test injects and whose drawing it reads back. Part of bexaro::testing, which
// only test programs link.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace window_test {

// GetAsyncKeyState answers with `hook` until Reset (an empty function restores the real keyboard).
void SetAsyncKeyStateHook(std::function<SHORT(int vk)> hook);

// Every later CreateWindowExA makes a window of an in-memory window system (no X server) until
// Reset. Both destroy every window, forget the classes, empty the queue and clear a pending quit,
// so each test starts clean.
void UseFakeWindowSystem();

// Back to X11 and the real keyboard, as above with every window and class forgotten.
void Reset();

// Events of the fake window system, handled at the next PeekMessageA as the X ones are.
void InjectExpose(HWND hwnd, const RECT& area);       // part of the window became visible
void InjectResize(HWND hwnd, int width, int height);  // the client area got a new size
void InjectCloseRequest(HWND hwnd);                   // a window manager's close (WM_DELETE_WINDOW)
void InjectDestroyedElsewhere(HWND hwnd);             // another client destroyed the window
void InjectRawKey(int vk, bool down);                 // the whole keyboard, as XInput2 raw events

// What the fake window system drew, in order, since the window was created or ClearDrawn.
struct DrawnText {
    int x;  // top-left of the text, client coordinates
    int y;
    std::string text;
    COLORREF color;
};
struct Drawing {
    std::vector<DrawnText> texts;
    std::vector<RECT> backgroundFills;  // areas filled with the class brush
};
Drawing Drawn(HWND hwnd);
void ClearDrawn(HWND hwnd);

// The fake window's client rectangle in screen coordinates, as the window system sees it.
RECT NativeClientRect(HWND hwnd);
// Whether the fake window system shows the window.
bool NativeShown(HWND hwnd);

}  // namespace window_test
