/// @file
/// The window, message queue, painting and keyboard functions of the Windows API, over X11 (Xlib, Xft,
/// fontconfig, XInput2).
///
/// Emulates: RegisterClassExA, CreateWindowExA, DestroyWindow, GetWindowRect, GetClientRect, MoveWindow,
/// ShowWindow, UpdateWindow, InvalidateRect, ValidateRect, PeekMessageA, TranslateMessage,
/// DispatchMessageA, DefWindowProcA (WM_CLOSE destroys the window), PostMessageA, PostQuitMessage,
/// BeginPaint, EndPaint, SetTextColor, ExtTextOutA (top-left of the text at x, y), LoadIconA,
/// LoadCursorA for the stock resources, GetAsyncKeyState for the whole keyboard (XInput2 raw events).
///
/// Leaves out: child windows, menus, SendMessage and other threads' queues, GetMessage, mouse input,
/// WM_CHAR (TranslateMessage translates nothing), fonts and brushes as objects (the class brush may be
/// a system colour index + 1; text uses one default font), clipping regions beyond a bounding
/// rectangle, code page 932 glyphs (ExtTextOutA draws its bytes as Latin-1), ExtTextOutA's spacing
/// array, maximizing (no window manager needs to honour it; the style's fixed size forbids it anyway).
///
/// Everything here belongs to the thread that created the window (the main thread); only
/// WindowRequestQuitFromSignal may be called from elsewhere (a signal handler).
#pragma once

// Each declaration below is the Windows interface of the same name, as the file comment limits it:
// the reference documents this file as a whole, not them one by one.
/// @cond PLATFORM_DECLARATIONS

#if defined(_WIN32)
// Windows has these interfaces itself: the system's headers declare them.
#include "platform/win32.h"
#else

#include "platform/win32.h"

#include "platform/bexaro_export.h"

typedef WORD ATOM;
typedef int INT;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_USER 0x0400

// PeekMessageA options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_THICKFRAME 0x00040000L
#define WS_SYSMENU 0x00080000L
#define WS_CAPTION 0x00C00000L
#define WS_VISIBLE 0x10000000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// System colour indexes; a class brush may be one of them + 1.
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15

// Stock resources.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// ExtTextOutA options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define CLR_INVALID 0xFFFFFFFF

// Virtual-key codes. The digits and letters are their ASCII upper-case codes ('0'..'9', 'A'..'Z').
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

typedef struct tagWNDCLASSEXA {
    UINT cbSize;  // not checked: programs pass their own layout's size
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

BEXARO_API ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx);
// Fails (NULL) for an unknown class, and when there is no X display; the latter is said in one line
// on stderr, once.
BEXARO_API HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, void* hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
BEXARO_API BOOL DestroyWindow(HWND hWnd);
BEXARO_API BOOL IsWindow(HWND hWnd);
// The window rectangle in screen coordinates includes a nominal frame around the client area (the
// size a Windows frame of the window's style would have); the X window itself is the client area.
BEXARO_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BEXARO_API BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BEXARO_API BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BEXARO_API BOOL ShowWindow(HWND hWnd, int nCmdShow);
BEXARO_API BOOL UpdateWindow(HWND hWnd);
BEXARO_API BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BEXARO_API BOOL ValidateRect(HWND hWnd, const RECT* lpRect);

// Never blocks. Order: posted messages, then WM_QUIT once PostQuitMessage was called, then WM_PAINT
// for a window with a non-empty update region (it stays until the region is validated).
BEXARO_API BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BEXARO_API BOOL TranslateMessage(const MSG* lpMsg);
BEXARO_API LRESULT DispatchMessageA(const MSG* lpMsg);
BEXARO_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BEXARO_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BEXARO_API void PostQuitMessage(int nExitCode);

BEXARO_API HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BEXARO_API BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
BEXARO_API COLORREF SetTextColor(HDC hdc, COLORREF color);
BEXARO_API BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                            const INT* lpDx);

BEXARO_API HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
BEXARO_API HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);

// The key's state on the whole keyboard, whichever window has the focus: 0x8000 while it is down,
// 0x0001 when it went down since the previous query of that key. 0 before any window was created.
BEXARO_API SHORT GetAsyncKeyState(int vKey);

// Not Windows: asks every window to close (WM_CLOSE), or the loop to end (WM_QUIT) when there is no
// window, at the next PeekMessageA. Async-signal-safe.
BEXARO_API void WindowRequestQuitFromSignal();

#endif  // _WIN32
/// @endcond
