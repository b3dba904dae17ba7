// Stop requests from the console (Ctrl+C, Ctrl+Break, the console window closed), and the
// performance counter as the monotonic clock, on Windows.
#include "platform/win32.h"

#include <atomic>
#include <cmath>

#include "player_stop.h"

namespace {

std::atomic<int> g_nStopRequests{0};
// Set by each request, so that the wait between passes ends at once.
HANDLE g_hStopEvent = nullptr;
// Set (manual reset) once the player has served the requests: its fade heard, its sounds gone.
HANDLE g_hServedEvent = nullptr;

// How long a handler for the console's close holds the process: Windows ends it about 5 s after the
// close whatever the handler does; the fade and the output's queue need well under a second.
const DWORD CLOSE_WAIT_MS = 4000;

// Windows calls it on a thread of its own. TRUE: the request is handled. Ctrl+C and Ctrl+Break leave
// the process running; after a close (or a log-off or shut-down) Windows ends the process as soon as
// the handler returns, so the handler waits until the player has faded out and finished.
BOOL WINAPI OnConsoleControl(DWORD dwControlType) {
    switch (dwControlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            g_nStopRequests.fetch_add(1);
            if (g_hStopEvent) SetEvent(g_hStopEvent);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_nStopRequests.fetch_add(1);
            if (g_hStopEvent) SetEvent(g_hStopEvent);
            if (g_hServedEvent) WaitForSingleObject(g_hServedEvent, CLOSE_WAIT_MS);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void PlayerInstallStopRequests() {
    if (!g_hStopEvent) g_hStopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_hServedEvent) g_hServedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void PlayerStopRequestsServed() {
    if (g_hServedEvent) SetEvent(g_hServedEvent);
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
