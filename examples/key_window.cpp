// Opens a window and plays a short wave file each time SPACE is pressed in it, until the window is
// closed: key_window FILE.wav
#include <cstdio>

#include "example_support.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"
#include "soundlib/static_sound.h"

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);  // the window was closed
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: key_window FILE.wav\n");
        return 2;
    }
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = "key_window";
    RegisterClassExA(&windowClass);
    HWND hwnd = CreateWindowExA(0, "key_window", "SPACE plays", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                CW_USEDEFAULT, 0, 320, 200, nullptr, nullptr, nullptr, nullptr);
    if (hwnd == nullptr) return 1;

    SoundDevice device(2, 44100, 16);
    if (FAILED(device.Initialize(hwnd, DSSCL_PRIORITY))) return 1;
    StaticSound shot(&device, AbsolutePath(argv[1]).c_str(), 2);  // 2 voices
    if (FAILED(shot.Load())) return 1;

    MSG msg = {};
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            // A new play fades the previous one out over 2 frames (33 ms) on the other voice.
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) shot.Play(0, 0, 0, 0xFFFFFFFF, 0, 0);
            DispatchMessageA(&msg);
        } else {
            device.Update();  // runs the stop fades, frees finished voices
            Sleep(1);
        }
    }
    return 0;
}
