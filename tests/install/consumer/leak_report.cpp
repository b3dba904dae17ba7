// A program of another's that checks its own leaks: built with -fsanitize=address over the installed
// archives (the install test does it with pkg-config), it sets the checker's options itself and turns
// on the debug heap's leak report as the demo does. "leak" as its argument leaks 77 bytes, which the
// checker must report at exit with this program's exit code; without it, it exits 0 and says nothing.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/debug/debug_report.h"

// The program's own options: they link beside the library's archives and they take effect.
extern "C" const char* __lsan_default_options() { return "exitcode=7"; }

namespace {

// On a thread of its own that has ended by the check: no register or stack slot that the checker
// scans at exit can still hold the block's address.
void LoseBlock() {
    std::thread([] {
        void* volatile pBlock = std::malloc(77);
        std::memset(pBlock, 1, 77);
    }).join();
}

}  // namespace

int main(int argc, char** argv) {
    CrtSetDbgFlag(CRTDBG_ALLOC_MEM_DF | CRTDBG_LEAK_CHECK_DF);
    if (argc > 1 && std::strcmp(argv[1], "leak") == 0) LoseBlock();
    return 0;
}
