// The library's entry gives the program its main, which calls WinMain with no arguments.
#include "platform/win32.h"

#include <cstdio>

#include "platform/window/window.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    std::printf("WinMain: instance %s, command line \"%s\", show %d\n", hInstance ? "given" : "null",
                lpCmdLine, nCmdShow);
    return nCmdShow == SW_SHOWDEFAULT ? 0 : 1;
}
