// The application shell: WinMain opens the window with its key legend, creates the sound device and
// runs the main loop that handles messages and, on every idle pass, polls the demo's keys and updates
// the device; WndProc paints the legend.
#include <cstdint>
#include <cstring>
#include <new>

#include "app/demo.h"
#include "platform/debug/debug_report.h"
#include "platform/dsound/dsound.h"
#include "platform/window/window.h"
#include "soundlib/device.h"

SoundDevice* g_pSoundDevice = nullptr;

namespace {

const char* const APP_CLASS_NAME = "bexaro an DirectSound Application";
const char* const APP_WINDOW_TITLE = "bexaro";

struct LegendLine {
    int x;
    int y;
    const char* pszText;
};

const LegendLine APP_LEGEND[] = {
    {10, 10, "Tellomix Tutorial."},                      // mes1
    {40, 40, "key'1' -- Play PCM"},                      // mes2
    {40, 60, "key'2' -- Play PCM stream with fade-in"},  // mes3
    {40, 80, "key'3' -- fade-out the PCM stream."},      // mes4
    {40, 100, "key'4' -- mute the PCM stream."},         // mes5
    {40, 120, "key'5' -- unmute the PCM stream."},       // mes6
    {40, 140, "SPACE  -- Play PCM stream."},             // mes7
    {40, 160, "ENTER  -- Pause PCM stream."},            // mes8
};

}  // namespace

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT psInfo;
            HDC hdc = BeginPaint(hwnd, &psInfo);
            if (hdc) {
                COLORREF crPrevious = SetTextColor(hdc, RGB(0, 0, 0));
                for (const LegendLine& line : APP_LEGEND)
                    ExtTextOutA(hdc, line.x, line.y, 0, nullptr, line.pszText,
                                static_cast<UINT>(std::strlen(line.pszText)), nullptr);
                SetTextColor(hdc, crPrevious);
                EndPaint(hwnd, &psInfo);
            }
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    CrtSetDbgFlag(CRTDBG_ALLOC_MEM_DF | CRTDBG_LEAK_CHECK_DF);

    WNDCLASSEXA wcex;
    wcex.cbSize = sizeof(WNDCLASSEXA);
    wcex.style = CS_HREDRAW | CS_VREDRAW;
    wcex.lpfnWndProc = WndProc;
    wcex.cbClsExtra = 0;
    wcex.cbWndExtra = 0;
    wcex.hInstance = hInstance;
    wcex.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wcex.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wcex.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wcex.lpszMenuName = nullptr;
    wcex.lpszClassName = APP_CLASS_NAME;
    wcex.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
    RegisterClassExA(&wcex);

    HWND hwnd = CreateWindowExA(WS_EX_OVERLAPPEDWINDOW, APP_CLASS_NAME, APP_WINDOW_TITLE,
                                WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                CW_USEDEFAULT, 0, 640, 480, nullptr, nullptr, hInstance, nullptr);
    if (!hwnd) return 0;

    // The window was made 640 x 480 outside; adding the frame's share makes the client area that size.
    RECT bounds;
    RECT client;
    GetWindowRect(hwnd, &bounds);
    GetClientRect(hwnd, &client);
    MoveWindow(hwnd, bounds.left, bounds.top, 1280 - client.right, 960 - client.bottom, FALSE);

    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    // A device that cannot be allocated leaves the program running silent, as a failed Initialize does.
    g_pSoundDevice = new (std::nothrow) SoundDevice(2, 44100, 16);
    if (g_pSoundDevice) {
        if (SUCCEEDED(g_pSoundDevice->Initialize(hwnd, DSSCL_PRIORITY))) DemoStartUp(g_pSoundDevice);
    }

    DemoKeyFlags flags;
    std::memset(&flags, 0, sizeof flags);

    MSG msg;
    std::memset(&msg, 0, sizeof msg);
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        DemoCheckKeys(&flags);
        if (g_pSoundDevice) g_pSoundDevice->Update();
    }

    DemoTearDown();
    if (g_pSoundDevice) {
        delete g_pSoundDevice;
        g_pSoundDevice = nullptr;
    }
    return static_cast<int>(msg.wParam);
}
