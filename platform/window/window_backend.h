// The window layer's inside: the window system under the Windows functions (X11, or the in-memory
// fake a test chooses) and the table of the whole keyboard's keys that GetAsyncKeyState reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace window_internal {

typedef uint64_t NativeId;  // the window system's id of a window; 0 is none

// An event of the window system, already in the terms of the Windows layer.
struct NativeEvent {
    enum Kind {
        EXPOSE,
        CONFIGURE,
        CLOSE_REQUEST,
        DESTROYED,
        KEY_DOWN,
        KEY_UP
    };  // DESTROYED: by someone else
    Kind kind;
    NativeId id;
    RECT area;  // EXPOSE: the exposed client area
    int x, y;   // CONFIGURE: the client area's new top-left on the screen
    int width;  // CONFIGURE: its new size
    int height;
    int vk;  // KEY_DOWN, KEY_UP: the virtual key (focused window only)
};

struct NativeWindowParams {
    std::string title;
    std::string className;
    int x, y, width, height;  // client area, screen coordinates
    bool fixedSize;           // no resizing border: the window manager keeps the size
    bool visible;
    COLORREF background;
    bool hasBackground;
};

// The window system. Every call is made on the thread that owns the windows.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual NativeId CreateNativeWindow(const NativeWindowParams& params) = 0;  // 0 on failure
    virtual void DestroyNativeWindow(NativeId id) = 0;
    // Moves and sizes the client area (screen coordinates); the fixed-size hints follow the size.
    virtual void SetClientGeometry(NativeId id, int x, int y, int width, int height, bool fixedSize) = 0;
    // The client area's top-left on the screen as the window system has it now.
    virtual void GetClientOrigin(NativeId id, int* x, int* y) = 0;
    virtual void Show(NativeId id, bool show, bool maximize) = 0;
    virtual void FillBackground(NativeId id, const RECT& area, COLORREF color) = 0;
    // Draws `text` with its top-left at (x, y), clipped to `clip` (client coordinates).
    virtual void DrawText(NativeId id, const RECT& clip, int x, int y, const char* text, size_t length,
                          COLORREF color) = 0;
    virtual void Flush() = 0;
    // Appends the events that have arrived, without waiting and without a round trip; raw key events
    // go to the key table instead.
    virtual void TakeEvents(std::vector<NativeEvent>* events) = 0;
    // Gives up the processor briefly when the caller has nothing to do.
    virtual void IdleYield() = 0;
};

// The X11 window system; null (and the reason in `whyNot`) when no display can be opened.
std::unique_ptr<WindowSystem> OpenX11WindowSystem(std::string* whyNot);

// The window system's id of a window (0 for an unknown handle).
NativeId NativeIdOf(HWND hwnd);

// Destroys every window without messages, forgets the classes, empties the queue, clears a pending
// quit and the key table, and closes the window system (the next window opens one again).
void ForgetEverything();

// The current window system, or null before the first window and after a failed open.
WindowSystem* CurrentWindowSystem();
// Takes the window system's pending events into the queue (main thread).
void PumpEvents();

// The keyboard as a table of keys: down now, and pressed since the last query, per virtual key.
// A virtual key may have several physical keys (both Enter keys are VK_RETURN).
class KeyTable {
public:
    // A physical key (X keycode) went down or up; `vk` is its virtual key (0: none). A key found down
    // when the table is seeded is down without counting as a press.
    void SetKey(int keycode, int vk, bool down, bool countPress = true);
    // What GetAsyncKeyState answers; clears the key's pressed-since-the-last-query bit.
    SHORT Query(int vk);
    void Clear();

private:
    std::array<uint8_t, 256> m_abKeyDown{};  // per keycode
    std::array<uint8_t, 256> m_abKeyVk{};    // per keycode: its virtual key while down
    std::array<uint8_t, 256> m_abPressed{};  // per virtual key
};

KeyTable& Keys();

}  // namespace window_internal
