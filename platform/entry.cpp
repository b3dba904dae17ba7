// The process entry: calls the program's WinMain as Windows would.
#include "platform/win32.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

int main() { return WinMain(nullptr, nullptr, nullptr, 1); }
