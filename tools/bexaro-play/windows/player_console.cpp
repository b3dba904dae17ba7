// The console on Windows: UTF-8 output, and virtual-terminal mode for the progress line when the
// console has it (Windows 10 and later); a console without it gets a plain carriage-return line.
#include "platform/win32.h"

#include "player_console.h"

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

UINT g_uOldOutputCodePage = 0;  // 0: not changed
HANDLE g_hModeChanged = nullptr;
DWORD g_dwOldMode = 0;

void RestoreConsoleMode() {
    if (g_hModeChanged) SetConsoleMode(g_hModeChanged, g_dwOldMode);
    g_hModeChanged = nullptr;
}

// Some consoles take the mode and still print the sequence (Wine's console window does): write
// "\x1b[K", harmless where it is understood, and see whether the cursor moved; if it did, blank what
// was printed and put the cursor back.
bool ConsoleTakesEscapes(HANDLE hConsole) {
    CONSOLE_SCREEN_BUFFER_INFO before;
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (!GetConsoleScreenBufferInfo(hConsole, &before)) return false;
    DWORD dwWritten = 0;
    if (!WriteConsoleA(hConsole, "\x1b[K", 3, &dwWritten, nullptr)) return false;
    if (!GetConsoleScreenBufferInfo(hConsole, &after)) return false;
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y)
        return true;
    SetConsoleCursorPosition(hConsole, before.dwCursorPosition);
    WriteConsoleA(hConsole, "    ", 4, &dwWritten, nullptr);
    SetConsoleCursorPosition(hConsole, before.dwCursorPosition);
    return false;
}

}  // namespace

bool PlayerSetUpConsole() {
    const UINT uOutputCodePage = GetConsoleOutputCP();
    if (uOutputCodePage != 0 && uOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        g_uOldOutputCodePage = uOutputCodePage;
    const HANDLE hStderr = GetStdHandle(STD_ERROR_HANDLE);
    DWORD dwMode = 0;
    if (hStderr == nullptr || hStderr == INVALID_HANDLE_VALUE || !GetConsoleMode(hStderr, &dwMode))
        return false;
    if (!(dwMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        if (!SetConsoleMode(hStderr, dwMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
        g_hModeChanged = hStderr;
        g_dwOldMode = dwMode;
    }
    if (ConsoleTakesEscapes(hStderr)) return true;
    RestoreConsoleMode();
    return false;
}

void PlayerRestoreConsole() {
    RestoreConsoleMode();
    if (g_uOldOutputCodePage) SetConsoleOutputCP(g_uOldOutputCodePage);
    g_uOldOutputCodePage = 0;
}
