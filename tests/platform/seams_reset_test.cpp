// bexaro_testing::ResetAll, which the unit tests' main calls after every test: each subsystem's seams
// are back to what a program has, so that no test inherits another's settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/debug/debug_report.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/kernel.h"
#include "platform/mmio/mmio.h"
#include "platform/window/window.h"
#include "soundlib/wave_reader.h"
#include "testing/debug/debug_testing.h"
#include "testing/dsound/dsound_testing.h"
#include "testing/kernel/kernel_testing.h"
#include "testing/mmio/mmio_testing.h"
#include "testing/reset_all.h"
#include "testing/wave_reader/wave_reader_testing.h"
#include "testing/window/window_testing.h"
#include "tests/support/wave_builder.h"

namespace {

// Leaves every message to the default procedure; a window class must name a procedure, and this
// test only cares whether the window opens.
LRESULT CALLBACK PlainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Whether a window can open with no X display: only in the fake window system.
bool WindowOpensWithoutDisplay() {
    const char* saved = std::getenv("DISPLAY");
    // Copied before setenv runs, because setenv may overwrite or free the text that getenv's
    // pointer refers to.
    const std::string savedDisplay = saved ? saved : "";
    setenv("DISPLAY", "", 1);
    WNDCLASSEXA wcex{};
    wcex.lpfnWndProc = PlainWndProc;
    wcex.lpszClassName = "reset";
    // The result is not looked at: the answer rests on CreateWindowExA alone. The function runs
    // three times in its case, so the class name may be registered more than once.
    RegisterClassExA(&wcex);
    ::testing::internal::CaptureStderr();
    HWND hwnd = CreateWindowExA(0, "reset", "reset", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ::testing::internal::GetCapturedStderr();
    // Here saved only tells whether the variable existed; its text comes from the copy. A variable
    // that was not set is removed again, not left behind as an empty one.
    if (saved)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (hwnd == nullptr) return false;
    // The probe closes its own window, so asking leaves none open for the next question.
    DestroyWindow(hwnd);
    return true;
}

TEST(ResetAll, PutsEverySubsystemsSeamsBack) {
    // Declared before the table because several lambdas hold it by reference; the file must exist
    // until the last case has run.
    const wave_test::TempFile file(wave_test::PcmWave(1, 8000, 8, wave_test::Pattern(4)));
    struct Case {
        const char* name;
        // Puts the setting in place; it is called once, between the first and second question.
        std::function<void()> set;
        std::function<bool()> isSet;  // what the setting changes, asked the same way before and after
    };
    // The counts first: the other cases' own calls count too.
    const Case cases[] = {
        {"the call counts",
         [&file] {
             HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
             CloseHandle(h);
             DirectSoundCreate8(nullptr, nullptr, nullptr);
             ::testing::internal::CaptureStderr();
             WaveReader reader;
             reader.Open(file.c_str());  // mmioOpenA and the format block
             ::testing::internal::GetCapturedStderr();
         },
         [] {
             // Joined by ||, so the two EXPECT_FALSE checks demand that all four counts are zero,
             // while one count above zero is enough for the EXPECT_TRUE.
             return kernel_test::CallCount(kernel_test::Op::CreateEvent) > 0 ||
                    dsound_test::CallCount(dsound_test::Op::DirectSoundCreate8) > 0 ||
                    mmio_test::CallCount(mmio_test::Op::Open) > 0 ||
                    wave_reader_test::CallCount(wave_reader_test::Op::AllocateFormat) > 0;
         }},
        {"the fake counter", [] { kernel_test::InstallFakeCounter(10, 5); },
         [] {
             // The frequency must be the 10 given to InstallFakeCounter, so the comparison tells
             // the fake counter from the system's own.
             LARGE_INTEGER li;
             QueryPerformanceFrequency(&li);
             return li.QuadPart == 10;
         }},
        {"the counting Sleep", [] { kernel_test::InstallCountingSleep(); },
         [] {
             // One call gives the counter something to count. The zero keeps the question from
             // waiting when the real Sleep is in place, which is so before the set and after the
             // reset.
             Sleep(0);
             return kernel_test::SleepCalls() > 0;
         }},
        {"the command line", [] { kernel_test::SetCommandLine("C:\\x.exe"); },
         [] { return std::string(GetCommandLineA()) == "C:\\x.exe"; }},
        {"an event that cannot be made",
         [] { kernel_test::InjectFailure(kernel_test::Op::CreateEvent, 0, -1); },
         [] {
             HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
             // In two of the three questions the event is really made, and it must be closed here
             // or its handle would leak.
             if (h) CloseHandle(h);
             return h == nullptr;
         }},
        {"the capture sink", [] { debug_test::SetSink([](const std::string&) { return 1; }); },
         [] {
             ::testing::internal::CaptureStderr();
             const int nAnswer = CrtDbgReport(CRT_WARN, nullptr, 0, nullptr, "%s", "reset");
             ::testing::internal::GetCapturedStderr();
             return nAnswer == 1;
         }},
        {"a file that cannot be opened", [] { mmio_test::InjectFailure(mmio_test::Op::Open, 0, -1); },
         [&file] {
             // mmioOpenA takes a non-const LPSTR, hence the cast.
             HMMIO h = mmioOpenA(const_cast<LPSTR>(file.c_str()), nullptr, MMIO_READ);
             if (h) mmioClose(h, 0);
             return h == nullptr;
         }},
        {"a format block that cannot be allocated",
         [] { wave_reader_test::InjectFailure(wave_reader_test::Op::AllocateFormat, 0, -1); },
         [&file] {
             ::testing::internal::CaptureStderr();
             WaveReader reader;
             const HRESULT hr = reader.Open(file.c_str());
             ::testing::internal::GetCapturedStderr();
             return FAILED(hr);
         }},
        {"a device that cannot be made",
         [] { dsound_test::InjectFailure(dsound_test::Op::DirectSoundCreate8, 0, -1, DSERR_NODRIVER); },
         [] {
             // The call fails in either state because no place for the device is given. Only the
             // exact code shows the injected failure; FAILED() would be true before the setting
             // too.
             return DirectSoundCreate8(nullptr, nullptr, nullptr) == DSERR_NODRIVER;
         }},  // else INVALIDPARAM
        {"the offline output", [] { dsound_test::SelectOutput("offline"); },
         [] {
             // SDL's dummy driver spares the test a sound card when the offline output is not
             // selected and the ordinary one is asked for.
             setenv("SDL_AUDIODRIVER", "dummy", 1);
             IDirectSound8* ds = nullptr;
             WAVEFORMATEX format{};
             const bool bOffline =
                 DirectSoundCreate8(nullptr, &ds, nullptr) == DS_OK && dsound_test::RenderFormat(ds, &format);
             // Creation may have failed, and then there is nothing to release.
             if (ds) ds->Release();
             unsetenv("SDL_AUDIODRIVER");
             return bOffline;
         }},
        {"the key hook", [] { window_test::SetAsyncKeyStateHook([](int) { return SHORT(0x8000); }); },
         [] { return GetAsyncKeyState(VK_SPACE) == SHORT(0x8000); }},
        {"the fake window system", [] { window_test::UseFakeWindowSystem(); },
         [] { return WindowOpensWithoutDisplay(); }},
    };
    // The cases share one process and run in order, so the first question of each also sees what
    // the resets before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this check a question that always answers true would go unnoticed until after
        // the reset, and would then look like a failed reset.
        EXPECT_FALSE(c.isSet()) << "as a program has it";
        c.set();
        EXPECT_TRUE(c.isSet());
        bexaro_testing::ResetAll();
        EXPECT_FALSE(c.isSet());
    }
}

}  // namespace
