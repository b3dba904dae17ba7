// Window classes, windows, the message queue and painting, over a window system (X11 or the fake).
// The queue owns the translation of the window system's events into messages, so it works and is
// tested the same on both.
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "platform/window/window_backend.h"
#include "platform/window/window_hook.h"

// The test hook (window_hook.h): null unless a test program's testing target sets it.
constinit std::atomic<window_internal::TestHook*> window_internal::g_pTestHook{nullptr};

namespace {

using window_internal::NativeEvent;
using window_internal::NativeId;
using window_internal::WindowSystem;

// One registered window class. Its procedure, style and brush are copied or turned into a colour
// when a window is created, so windows keep no link back to this entry.
struct WindowClass {
    std::string strName;
    UINT uStyle;
    WNDPROC pfnProc;
    HBRUSH hbrBackground;
};

// State of one window. The position and size are the last known client geometry, updated by
// MoveWindow and by CONFIGURE events. rcUpdate means something only while bUpdate is true, and
// crBackground only while bHasBackground is true.
struct Window {
    HWND hwnd;
    NativeId native;
    WNDPROC pfnProc;
    UINT uClassStyle;
    DWORD dwStyle;
    DWORD dwExStyle;
    int nX, nY;  // client area's top-left on the screen
    int nWidth, nHeight;
    // Kept apart from bMapped: a window created with WS_VISIBLE is visible to the program at once
    // but is not yet shown on the screen. EnsureMapped closes that gap.
    bool bVisible;  // WS_VISIBLE
    bool bMapped;   // shown by the window system
    // Set before WM_DESTROY is sent. It makes a nested DestroyWindow return FALSE and makes
    // HandleNativeEvent drop further events for the window.
    bool bDestroying;
    bool bUpdate;  // the update region (kept as its bounding rectangle) is not empty
    RECT rcUpdate;
    bool bErase;
    bool bHasBackground;
    COLORREF crBackground;
};

// Lives from BeginPaint to EndPaint, or until its window is destroyed. rcClip is the update
// rectangle that BeginPaint took, and ExtTextOutA and the background erase are confined to it.
struct DeviceContext {
    HWND hwnd;
    COLORREF crText;
    RECT rcClip;
};

const int WINDOW_DEFAULT_X = 32;
const int WINDOW_DEFAULT_Y = 32;
const int WINDOW_DEFAULT_WIDTH = 640;
const int WINDOW_DEFAULT_HEIGHT = 480;

struct WindowState {
    std::vector<WindowClass> classes;
    std::map<HWND, Window> windows;
    std::map<HDC, DeviceContext> dcs;
    // Shared by window and paint handles, raised by 4 each time and not reset by ForgetEverything,
    // so a stale handle is not found again under a new object.
    uintptr_t uNextHandle = 0x1000;
    std::deque<MSG> posted;
    // The quit request is a flag rather than a queued message, so that PeekMessageA can hand out
    // matching posted messages first.
    bool bQuit = false;
    int nQuitCode = 0;
    std::unique_ptr<WindowSystem> system;
    // Remembers a failed open, so later CreateWindowExA calls fail at once without trying or
    // reporting again.
    bool bOpenFailed = false;
};

// Built on first use and shared by all the functions here. It has no lock, so it must stay on the
// thread that owns the windows.
WindowState& State() {
    static WindowState state;
    return state;
}

// The only state a signal handler touches. Several signals before the next PeekMessageA merge into
// one request.
std::atomic<bool> g_bSignalQuit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");

// Milliseconds from the monotonic clock, so changes to the wall clock do not affect it. The cast
// to 32 bits wraps after about 49.7 days, so compare times by unsigned subtraction.
DWORD TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

// The pointer stays good while other windows are added or removed, because map nodes do not move.
// It dies when this window is erased, so look it up again after running a window procedure that
// may destroy it.
Window* Find(HWND hwnd) {
    auto it = State().windows.find(hwnd);
    return it == State().windows.end() ? nullptr : &it->second;
}

// Linear scan over the windows. Id 0 matches none of them, since CreateWindowExA stores a window
// only after it has a non-zero id.
Window* FindNative(NativeId id) {
    for (auto& [hwnd, window] : State().windows)
        if (window.native == id) return &window;
    return nullptr;
}

DeviceContext* FindDc(HDC hdc) {
    auto it = State().dcs.find(hdc);
    return it == State().dcs.end() ? nullptr : &it->second;
}

// The frame a Windows window of this style has around its client area.
void FrameOf(DWORD dwStyle, DWORD dwExStyle, RECT* frame) {
    // With WS_OVERLAPPEDWINDOW the sides are 8 and the top is 8 + 23 = 31. WS_EX_CLIENTEDGE makes
    // them 10 and 33.
    int border = (dwStyle & WS_THICKFRAME) ? 8 : 3;
    if (dwExStyle & WS_EX_CLIENTEDGE) border += 2;
    // WS_CAPTION is made of two bits and both must be set, hence the comparison with the whole
    // mask.
    const int caption = (dwStyle & WS_CAPTION) == WS_CAPTION ? 23 : 0;
    *frame = RECT{border, border + caption, border, border};
}

// A class brush that is a system colour index + 1 gives that colour; any other brush paints white.
bool BrushColour(HBRUSH brush, COLORREF* colour) {
    // No brush means no background: WM_ERASEBKGND then reports that nothing was erased.
    if (!brush) return false;
    switch (reinterpret_cast<uintptr_t>(brush)) {
        case COLOR_WINDOWTEXT + 1:
            *colour = RGB(0, 0, 0);
            break;
        case COLOR_BTNFACE + 1:
            *colour = RGB(240, 240, 240);
            break;
        default:
            *colour = RGB(255, 255, 255);
            break;
    }
    return true;
}

bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }

// Rectangles that do not meet give an inverted result: x ranges 0..10 and 20..30 give left 20,
// right 10. Callers must test it with IsEmpty before using it.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Grows the update region to cover the area, or the whole client area when the pointer is null.
// The area is cut to the client area first, and if nothing is left neither the region nor the
// erase flag changes.
void Invalidate(Window& window, const RECT* area, bool erase) {
    const RECT client{0, 0, window.nWidth, window.nHeight};
    const RECT rc = area ? Intersect(*area, client) : client;
    if (IsEmpty(rc)) return;
    if (!window.bUpdate) {
        window.rcUpdate = rc;
        window.bUpdate = true;
    } else {
        // The region is one rectangle, so the space between two areas is repainted too:
        // (0,0,10,10) and (50,50,60,60) become (0,0,60,60).
        window.rcUpdate =
            RECT{std::min(window.rcUpdate.left, rc.left), std::min(window.rcUpdate.top, rc.top),
                 std::max(window.rcUpdate.right, rc.right), std::max(window.rcUpdate.bottom, rc.bottom)};
    }
    // An erase request sticks: a later invalidation without erase does not cancel it. BeginPaint
    // or a full ValidateRect clears it.
    window.bErase = window.bErase || erase;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = TickCount();
    State().posted.push_back(msg);
}

// The window system is opened by the first window; without an X display the reason is said once.
WindowSystem* EnsureWindowSystem() {
    WindowState& s = State();
    if (s.system) return s.system.get();
    if (s.bOpenFailed) return nullptr;
    // A test hook gets the first say. If it supplies no window system, the X11 one is opened
    // instead.
    if (window_internal::TestHook* pHook = window_internal::CurrentTestHook())
        s.system = pHook->MakeWindowSystem();
    if (!s.system) {
        std::string whyNot;
        s.system = window_internal::OpenX11WindowSystem(&whyNot);
        if (!s.system) {
            s.bOpenFailed = true;
            std::fprintf(stderr, "bexaro: %s; the window cannot open\n", whyNot.c_str());
            std::fflush(stderr);
            return nullptr;
        }
    }
    return s.system.get();
}

// Applies one event to the window it names. Events can arrive after their window has gone, so an
// unknown id or a window being destroyed is ignored.
void HandleNativeEvent(const NativeEvent& event) {
    Window* window = FindNative(event.id);
    if (!window || window->bDestroying) return;
    switch (event.kind) {
        case NativeEvent::EXPOSE:
            Invalidate(*window, &event.area, true);
            break;
        case NativeEvent::CONFIGURE: {
            window->nX = event.x;
            window->nY = event.y;
            // Compare before storing the new size. After MoveWindow the stored size is already the
            // requested one, so an event that confirms it causes no second repaint here.
            const bool widthChanged = event.width != window->nWidth;
            const bool heightChanged = event.height != window->nHeight;
            window->nWidth = event.width;
            window->nHeight = event.height;
            // Only a class with the redraw style for the changed direction is repainted in full;
            // otherwise the update region is left to EXPOSE events.
            if ((widthChanged && (window->uClassStyle & CS_HREDRAW)) ||
                (heightChanged && (window->uClassStyle & CS_VREDRAW)))
                Invalidate(*window, nullptr, true);
            break;
        }
        case NativeEvent::CLOSE_REQUEST:
            // Only a request: the window stays until its procedure handles WM_CLOSE, which
            // DefWindowProcA answers by destroying it.
            Post(window->hwnd, WM_CLOSE, 0, 0);
            break;
        case NativeEvent::DESTROYED:
            // Another client destroyed the window (xdotool windowclose, xkill): it is gone, so the
            // program hears of it as if it had destroyed it itself.
            DestroyWindow(window->hwnd);
            break;
        case NativeEvent::KEY_DOWN:
        case NativeEvent::KEY_UP:
            // The 1 in lParam is the repeat count: each event is posted as its own message.
            Post(window->hwnd, event.kind == NativeEvent::KEY_DOWN ? WM_KEYDOWN : WM_KEYUP,
                 static_cast<WPARAM>(event.vk), 1);
            break;
    }
}

// Shows a visible window that the window system does not show yet.
void EnsureMapped(Window& window) {
    if (!window.bVisible || window.bMapped || !State().system) return;
    State().system->Show(window.native, true, false);
    window.bMapped = true;
}

// A null hwnd accepts messages for any window, and a range of 0 to 0 accepts any message.
// Otherwise both ends count: 0x0100 to 0x0101 lets through WM_KEYDOWN and WM_KEYUP.
bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd && msg.hwnd != hwnd) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

namespace window_internal {

void ForgetEverything() {
    WindowState& s = State();
    // The native windows must go while the window system still exists, so this loop comes before
    // the maps are cleared and the system is reset. No window procedure runs.
    for (auto& [hwnd, window] : s.windows)
        if (s.system && window.native) s.system->DestroyNativeWindow(window.native);
    s.windows.clear();
    s.dcs.clear();
    s.classes.clear();
    s.posted.clear();
    s.bQuit = false;
    s.nQuitCode = 0;
    s.system.reset();
    s.bOpenFailed = false;
    window_internal::Keys().Clear();
    g_bSignalQuit.store(false);
}

WindowSystem* CurrentWindowSystem() { return State().system.get(); }

void PumpEvents() {
    WindowState& s = State();
    if (!s.system) return;
    // The events are taken into a local list first, because handling DESTROYED runs a window
    // procedure, which may itself call PeekMessageA and pump again.
    std::vector<NativeEvent> events;
    s.system->TakeEvents(&events);
    for (const NativeEvent& event : events) HandleNativeEvent(event);
}

NativeId NativeIdOf(HWND hwnd) {
    const Window* window = Find(hwnd);
    return window ? window->native : 0;
}

}  // namespace window_internal

// Does nothing but store the flag; the work waits for PeekMessageA, since the queue and the maps
// must not be touched from a signal handler.
void WindowRequestQuitFromSignal() { g_bSignalQuit.store(true); }

// Returns 0 for a missing procedure, a name that is null, empty or a resource number, and a name
// already taken, ignoring case.
ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx) {
    if (!lpwcx || !lpwcx->lpfnWndProc || !lpwcx->lpszClassName || IS_INTRESOURCE(lpwcx->lpszClassName) ||
        !*lpwcx->lpszClassName)
        return 0;
    WindowState& s = State();
    for (const WindowClass& c : s.classes)
        if (strcasecmp(c.strName.c_str(), lpwcx->lpszClassName) == 0) return 0;  // already registered
    // Adding a class may move the others in the vector, so a pointer to a class must not be kept
    // across a registration.
    s.classes.push_back(
        WindowClass{lpwcx->lpszClassName, lpwcx->style, lpwcx->lpfnWndProc, lpwcx->hbrBackground});
    // Counted after the insertion, so the first class gets 0xC001 and a successful result is not
    // 0.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

// Turns the requested outer rectangle into a client area, creates the native window hidden, stores
// the window and then sends WM_CREATE. A failure before the window is stored sends no messages.
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, void* hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
    if (!lpClassName || IS_INTRESOURCE(lpClassName)) return nullptr;
    WindowState& s = State();
    const WindowClass* windowClass = nullptr;
    for (const WindowClass& c : s.classes)
        if (strcasecmp(c.strName.c_str(), lpClassName) == 0) windowClass = &c;
    if (!windowClass) return nullptr;
    WindowSystem* system = EnsureWindowSystem();
    if (!system) return nullptr;

    if (X == CW_USEDEFAULT) X = Y = WINDOW_DEFAULT_X;  // y is then not a position
    if (Y == CW_USEDEFAULT) Y = WINDOW_DEFAULT_Y;
    // A default width also replaces the height, whatever was passed for it.
    if (nWidth == CW_USEDEFAULT) {
        nWidth = WINDOW_DEFAULT_WIDTH;
        nHeight = WINDOW_DEFAULT_HEIGHT;
    }
    RECT frame;
    FrameOf(dwStyle, dwExStyle, &frame);

    Window window{};
    window.hwnd = reinterpret_cast<HWND>(s.uNextHandle);
    s.uNextHandle += 4;
    window.pfnProc = windowClass->pfnProc;
    window.uClassStyle = windowClass->uStyle;
    window.dwStyle = dwStyle;
    window.dwExStyle = dwExStyle;
    // The native window is the client area alone, so the nominal frame is taken off. 640x480 at
    // (32,32) with WS_OVERLAPPEDWINDOW and no client edge gives a client area of 624x441 at
    // (40,63).
    window.nX = X + frame.left;
    window.nY = Y + frame.top;
    // X11 refuses windows of zero width or height, so a request smaller than the frame still gives
    // one pixel.
    window.nWidth = std::max(1, nWidth - frame.left - frame.right);
    window.nHeight = std::max(1, nHeight - frame.top - frame.bottom);
    window.bVisible = (dwStyle & WS_VISIBLE) != 0;
    window.bHasBackground = BrushColour(windowClass->hbrBackground, &window.crBackground);

    window_internal::NativeWindowParams params;
    params.title = lpWindowName ? lpWindowName : "";
    params.className = windowClass->strName;
    params.x = window.nX;
    params.y = window.nY;
    params.width = window.nWidth;
    params.height = window.nHeight;
    params.fixedSize = (dwStyle & WS_THICKFRAME) == 0;
    // A visible window is shown at its first ShowWindow, UpdateWindow or PeekMessageA, so that the
    // start-up's resize happens before anyone sees it.
    params.visible = false;
    params.background = window.crBackground;
    params.hasBackground = window.bHasBackground;
    window.native = system->CreateNativeWindow(params);
    if (!window.native) return nullptr;
    // Marks the whole client area for a first WM_PAINT. A window created hidden gets this from
    // ShowWindow instead.
    if (window.bVisible) Invalidate(window, nullptr, true);

    const HWND hwnd = window.hwnd;
    const WNDPROC proc = window.pfnProc;
    // The window must be in the map before WM_CREATE, so that the procedure can already use the
    // handle, for example with MoveWindow. The map holds a copy, so the local `window` is out of
    // date from here on.
    s.windows.emplace(hwnd, window);
    // An answer of -1 refuses the creation. The procedure then still gets WM_DESTROY and
    // WM_NCDESTROY through DestroyWindow.
    if (proc(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

// Sends both destroy messages while the handle still works, then removes the native window, the
// entry, its paint contexts and its queued messages. Returns FALSE for an unknown window or one
// already being destroyed.
BOOL DestroyWindow(HWND hWnd) {
    Window* window = Find(hWnd);
    if (!window || window->bDestroying) return FALSE;
    window->bDestroying = true;
    const WNDPROC proc = window->pfnProc;
    proc(hWnd, WM_DESTROY, 0, 0);
    proc(hWnd, WM_NCDESTROY, 0, 0);
    WindowState& s = State();
    // Looked up again because the procedure has run since the first lookup and the entry may have
    // gone.
    window = Find(hWnd);
    if (window && s.system) s.system->DestroyNativeWindow(window->native);
    s.windows.erase(hWnd);
    for (auto it = s.dcs.begin(); it != s.dcs.end();) it = it->second.hwnd == hWnd ? s.dcs.erase(it) : ++it;
    // Runs after the procedure, so messages it posted to the dying window are dropped too. A quit
    // request survives, since it is a flag and not in the queue.
    s.posted.erase(
        std::remove_if(s.posted.begin(), s.posted.end(), [&](const MSG& m) { return m.hwnd == hWnd; }),
        s.posted.end());
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Window* window = Find(hWnd);
    if (!window || !lpRect) return FALSE;
    // Asks the window system for the current origin, since the stored one may be behind when the
    // window has been moved. The size still comes from the stored values.
    if (State().system) State().system->GetClientOrigin(window->native, &window->nX, &window->nY);
    RECT frame;
    FrameOf(window->dwStyle, window->dwExStyle, &frame);
    *lpRect = RECT{window->nX - frame.left, window->nY - frame.top, window->nX + window->nWidth + frame.right,
                   window->nY + window->nHeight + frame.bottom};
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    const Window* window = Find(hWnd);
    if (!window || !lpRect) return FALSE;
    *lpRect = RECT{0, 0, window->nWidth, window->nHeight};
    return TRUE;
}

// Takes the outer rectangle, as CreateWindowExA does, and stores the client geometry at once, so
// GetClientRect gives the new size without waiting for a CONFIGURE event.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    Window* window = Find(hWnd);
    if (!window) return FALSE;
    RECT frame;
    FrameOf(window->dwStyle, window->dwExStyle, &frame);
    // A pending paint of the whole client area stays one of the whole (new) area.
    const bool wholeInvalid = window->bUpdate && window->rcUpdate.left <= 0 && window->rcUpdate.top <= 0 &&
                              window->rcUpdate.right >= window->nWidth &&
                              window->rcUpdate.bottom >= window->nHeight;
    window->nX = X + frame.left;
    window->nY = Y + frame.top;
    window->nWidth = std::max(1, nWidth - frame.left - frame.right);
    window->nHeight = std::max(1, nHeight - frame.top - frame.bottom);
    if (wholeInvalid) window->rcUpdate = RECT{0, 0, window->nWidth, window->nHeight};
    if (State().system)
        State().system->SetClientGeometry(window->native, window->nX, window->nY, window->nWidth,
                                          window->nHeight, (window->dwStyle & WS_THICKFRAME) == 0);
    if (bRepaint) Invalidate(*window, nullptr, true);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded. Any command but
// SW_HIDE shows the window, and only SW_SHOWMAXIMIZED asks for maximizing.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    Window* window = Find(hWnd);
    if (!window) return FALSE;
    const BOOL wasVisible = window->bVisible ? TRUE : FALSE;
    const bool show = nCmdShow != SW_HIDE;
    if (State().system) State().system->Show(window->native, show, nCmdShow == SW_SHOWMAXIMIZED);
    // Only the change from hidden to visible invalidates; showing a visible window again adds no
    // repaint.
    if (show && !window->bVisible) Invalidate(*window, nullptr, true);
    window->bVisible = show;
    window->bMapped = show;
    return wasVisible;
}

BOOL UpdateWindow(HWND hWnd) {
    Window* window = Find(hWnd);
    if (!window) return FALSE;
    EnsureMapped(*window);
    // Calls the procedure directly, so the paint happens before this returns and ahead of anything
    // in the queue.
    if (window->bUpdate && window->bVisible) window->pfnProc(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    Window* window = Find(hWnd);
    if (!window) return FALSE;
    Invalidate(*window, lpRect, bErase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
    Window* window = Find(hWnd);
    if (!window) return FALSE;
    // The region is only a bounding rectangle: a part of it cannot be taken away, all of it can.
    const RECT& u = window->rcUpdate;
    if (!lpRect || (lpRect->left <= u.left && lpRect->top <= u.top && lpRect->right >= u.right &&
                    lpRect->bottom >= u.bottom)) {
        window->bUpdate = false;
        window->bErase = false;
    }
    return TRUE;
}

// Shows windows that are due, takes in native events, turns a signal into messages, then looks for
// one message. The pumping happens whatever the filter is, and a DESTROYED event runs the window
// procedure from inside this call.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    if (!lpMsg) return FALSE;
    WindowState& s = State();
    for (auto& [hwnd, window] : s.windows) EnsureMapped(window);
    window_internal::PumpEvents();
    // Reads and clears the flag in one step, so a signal arriving in between is kept for the next
    // call.
    if (g_bSignalQuit.exchange(false)) {
        // A signal ends the program the way closing its windows does.
        if (s.windows.empty()) {
            s.bQuit = true;
        } else {
            for (const auto& [hwnd, window] : s.windows) Post(hwnd, WM_CLOSE, 0, 0);
        }
    }
    // The oldest matching message wins; those that do not match keep their place in the queue.
    for (auto it = s.posted.begin(); it != s.posted.end(); ++it) {
        if (!Matches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = *it;
        if (wRemoveMsg & PM_REMOVE) s.posted.erase(it);
        return TRUE;
    }
    // The window filter does not apply to WM_QUIT, only the message range does. Taking it with
    // PM_REMOVE clears the request, so it is delivered once.
    if (s.bQuit && ((wMsgFilterMin == 0 && wMsgFilterMax == 0) ||
                    (WM_QUIT >= wMsgFilterMin && WM_QUIT <= wMsgFilterMax))) {
        *lpMsg = MSG{};
        lpMsg->message = WM_QUIT;
        lpMsg->wParam = static_cast<WPARAM>(s.nQuitCode);
        lpMsg->time = TickCount();
        if (wRemoveMsg & PM_REMOVE) s.bQuit = false;
        return TRUE;
    }
    // WM_PAINT is made up from the window's state and not queued, so many invalidations give a
    // single message. A hidden window keeps its region but gets no message until it is shown.
    for (const auto& [hwnd, window] : s.windows) {
        if (!window.bUpdate || !window.bVisible || (hWnd && hwnd != hWnd)) continue;
        MSG paint{};
        paint.hwnd = hwnd;
        paint.message = WM_PAINT;
        paint.time = TickCount();
        if (!Matches(paint, hWnd, wMsgFilterMin, wMsgFilterMax)) continue;
        *lpMsg = paint;  // stays until the update region is validated
        return TRUE;
    }
    // Reached only when there is no message, so a loop that polls without pause gives up some
    // processor time.
    if (s.system) s.system->IdleYield();
    return FALSE;
}

BOOL TranslateMessage(const MSG* lpMsg) {
    return lpMsg && (lpMsg->message == WM_KEYDOWN || lpMsg->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg) return 0;
    Window* window = Find(lpMsg->hwnd);
    // Covers messages without a window, such as WM_QUIT, and windows destroyed after the message
    // was fetched.
    if (!window) return 0;
    return window->pfnProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    switch (Msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint sends WM_ERASEBKGND if an erase is pending, so a window that leaves
            // painting to this function still gets its background.
            if (BeginPaint(hWnd, &ps)) EndPaint(hWnd, &ps);
            ValidateRect(hWnd, nullptr);
            return 0;
        }
        case WM_ERASEBKGND: {
            const Window* window = Find(hWnd);
            // wParam carries the paint handle from BeginPaint; its clip keeps the fill inside the
            // area being painted.
            const DeviceContext* dc = FindDc(reinterpret_cast<HDC>(wParam));
            if (!window || !window->bHasBackground || !dc || !State().system) return 0;
            State().system->FillBackground(window->native, dc->rcClip, window->crBackground);
            return 1;
        }
        default:
            return 0;
    }
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted: the message is queued without one and is found only by a
    // PeekMessageA that names no window.
    if (hWnd && !Find(hWnd)) return FALSE;
    Post(hWnd, Msg, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int nExitCode) {
    State().bQuit = true;
    State().nQuitCode = nExitCode;
}

// Takes over the update region as the clip of a new paint handle and erases the background if that
// is pending. With no region pending the clip is empty and ExtTextOutA draws nothing.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    Window* window = Find(hWnd);
    if (!window || !lpPaint) return nullptr;
    WindowState& s = State();
    const HDC hdc = reinterpret_cast<HDC>(s.uNextHandle);
    s.uNextHandle += 4;
    const RECT rcPaint = window->bUpdate ? window->rcUpdate : RECT{0, 0, 0, 0};
    // Stored before WM_ERASEBKGND is sent, because DefWindowProcA looks the handle up to find the
    // clip.
    s.dcs[hdc] = DeviceContext{hWnd, RGB(0, 0, 0), rcPaint};
    const bool erase = window->bUpdate && window->bErase;
    // Cleared before the procedure runs, so an area invalidated while painting is kept and brings
    // another WM_PAINT.
    window->bUpdate = false;
    window->bErase = false;
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = rcPaint;
    lpPaint->fErase = TRUE;
    // A non-zero answer means the procedure erased the background, so fErase tells the painter
    // that nothing is left to erase.
    if (erase)
        lpPaint->fErase =
            window->pfnProc(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

// Ends the life of the paint handle, after which SetTextColor and ExtTextOutA fail for it, and
// flushes the drawing to the window system.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
    if (!lpPaint) return FALSE;
    State().dcs.erase(lpPaint->hdc);
    if (State().system) State().system->Flush();
    return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    DeviceContext* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->crText;
    // Only the 24 colour bits are kept, so a previous colour returned later cannot be mistaken for
    // CLR_INVALID.
    dc->crText = color & 0x00FFFFFF;
    return previous;
}

// Fills first, then draws the text over it, both within the paint clip. A null string is allowed
// when c is 0, which makes a call that only fills.
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                 const INT* lpDx) {
    DeviceContext* dc = FindDc(hdc);
    if (!dc || (c > 0 && !lpString)) return FALSE;
    const Window* window = Find(dc->hwnd);
    if (!window || !State().system) return FALSE;
    RECT clip = dc->rcClip;
    if (lprect && (options & ETO_OPAQUE)) {
        const RECT fill = Intersect(*lprect, clip);
        if (!IsEmpty(fill)) State().system->FillBackground(window->native, fill, RGB(255, 255, 255));
    }
    // Narrowed only after the fill. Without ETO_CLIPPED the text may run outside the rectangle, up
    // to the paint clip.
    if (lprect && (options & ETO_CLIPPED)) clip = Intersect(clip, *lprect);
    if (c > 0 && !IsEmpty(clip))
        State().system->DrawText(window->native, clip, x, y, lpString, c, dc->crText);
    return TRUE;
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    // Only the stock icons exist; the handle stands for one and is never drawn.
    if (hInstance || !IS_INTRESOURCE(lpIconName) || !lpIconName) return nullptr;
    // The offset keeps icon and cursor handles apart: 32512 is 0x7F00, so IDI_APPLICATION gives
    // 0x17F00 and IDC_ARROW gives 0x27F00.
    return reinterpret_cast<HICON>(0x10000 + reinterpret_cast<uintptr_t>(lpIconName));
}

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // The null test is needed as well, because a null pointer also passes IS_INTRESOURCE.
    if (hInstance || !IS_INTRESOURCE(lpCursorName) || !lpCursorName) return nullptr;
    return reinterpret_cast<HCURSOR>(0x20000 + reinterpret_cast<uintptr_t>(lpCursorName));
}
