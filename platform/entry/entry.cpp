// The process entry: sets the locale (the debug channel converts its text to the locale's codeset),
// turns SIGINT and SIGTERM into a close of the program's windows, and calls WinMain as Windows would.
#include "platform/win32.h"

#include <signal.h>

#include <clocale>

#include "platform/window/window.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

namespace {

// A stand-in for the module handle: the program only passes it back to the window functions.
struct ModuleStandIn {
    int unused;
} g_module;

void OnQuitSignal(int) { WindowRequestQuitFromSignal(); }

void InstallQuitSignals() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    InstallQuitSignals();
    static char s_szNoArguments[] = "";
    return WinMain(reinterpret_cast<HINSTANCE>(&g_module), nullptr, s_szNoArguments, SW_SHOWDEFAULT);
}
