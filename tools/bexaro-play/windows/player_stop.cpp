// Stop requests from the console (Ctrl+C, Ctrl+Break, the console window closed), and the
// performance counter as the monotonic clock, on Windows.
#include "player_stop.h"

#include <atomic>
#include <cmath>

#include "platform/win32.h"

namespace {

std::atomic<int> g_nStopRequests{0};
// Set by each request, so that the wait between passes ends at once.
HANDLE g_hStopEvent = nullptr;

// Windows calls it on a thread of its own. TRUE: the request is handled, the process goes on (a
// closed console ends the process anyway once the handler returns, after the fade has begun).
BOOL WINAPI OnConsoleControl(DWORD dwControlType) {
    switch (dwControlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            g_nStopRequests.fetch_add(1);
            if (g_hStopEvent) SetEvent(g_hStopEvent);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void PlayerInstallStopRequests() {
    if (!g_hStopEvent) g_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int PlayerStopRequests() { return g_nStopRequests.load(); }

double PlayerMonotonicSeconds() {
    LARGE_INTEGER liFrequency;
    LARGE_INTEGER liCount;
    QueryPerformanceFrequency(&liFrequency);
    QueryPerformanceCounter(&liCount);
    return static_cast<double>(liCount.QuadPart) / static_cast<double>(liFrequency.QuadPart);
}

void PlayerWaitUntil(double dDeadline) {
    const double dLeft = dDeadline - PlayerMonotonicSeconds();
    if (dLeft <= 0.0) return;
    const DWORD dwMilliseconds = static_cast<DWORD>(std::ceil(dLeft * 1000.0));
    if (g_hStopEvent) {
        WaitForSingleObject(g_hStopEvent, dwMilliseconds);
    } else {
        Sleep(dwMilliseconds);
    }
}
