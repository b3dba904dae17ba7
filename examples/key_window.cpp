// Opens a window and plays a sound file each time SPACE is pressed in it, until the window is
// closed: key_window FILE
#include <climits>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "platform/window/window.h"
#include "soundlib/static_sound.h"

int main(int argc, char** argv) {
    // DefWindowProcA destroys the window when it is closed.
    WNDCLASSEXA windowClass = {sizeof windowClass, 0, DefWindowProcA, 0, 0, 0, 0, 0, 0, 0, "key_window"};
    RegisterClassExA(&windowClass);
    HWND hwnd = CreateWindowExA(0, "key_window", "SPACE plays", WS_VISIBLE, 0, 0, 320, 200, 0, 0, 0, 0);
    SoundDevice device(2, 44100, 16);
    if (argc != 2 || !hwnd || FAILED(device.Initialize(hwnd, DSSCL_PRIORITY))) return 1;
    char szPath[PATH_MAX];
    StaticSound shot(&device, realpath(argv[1], szPath) ? szPath : argv[1], 2);  // 2 voices
    if (FAILED(shot.Load())) return 1;
    // A new play fades the previous one out over 2 frames (33 ms) on the other voice.
    while (IsWindow(hwnd)) {
        for (MSG msg; PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); DispatchMessageA(&msg))
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) shot.Play();
        device.Update();  // runs the stop fades, frees finished voices
        Sleep(1);
    }
}
