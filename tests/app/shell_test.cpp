// The application shell in-process, on the fake window system and the offline output: the legend that
// WndProc paints, and WinMain's loop from start-up to the exit code, driven through the key polling of
// its idle passes.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "app/demo.h"
#include "platform/window/window.h"
#include "soundlib/device.h"
#include "soundlib/stream_sound.h"
#include "testing/window/window_testing.h"
#include "tests/app/program_test.h"
#include "tests/support/wave_builder.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
extern SoundDevice* g_pSoundDevice;

namespace {

using app_test::TEST_COUNTER_HZ;

constexpr int TEST_KEYS_PER_PASS = 7;

// The program's folder with a second of silence in each of its two sound files.
class ShellTest : public app_test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure()) return;
        const wave_test::Bytes silence =
            wave_test::PcmWave(2, 44100, 16, wave_test::Samples16(std::vector<int16_t>(2 * 44100, 0)));
        app_test::WriteFile(m_strDir + "/sound/test.wav", silence);
        app_test::WriteFile(m_strDir + "/sound/teststream.wav", silence);
    }
};

TEST_F(ShellTest, WndProcPaintsTheEightLegendLinesInBlack) {
    struct Line {
        const char* text;
        int x, y;
    };
    const Line legend[] = {
        {"Tellomix Tutorial.", 10, 10},
        {"key'1' -- Play PCM", 40, 40},
        {"key'2' -- Play PCM stream with fade-in", 40, 60},
        {"key'3' -- fade-out the PCM stream.", 40, 80},
        {"key'4' -- mute the PCM stream.", 40, 100},
        {"key'5' -- unmute the PCM stream.", 40, 120},
        {"SPACE  -- Play PCM stream.", 40, 140},
        {"ENTER  -- Pause PCM stream.", 40, 160},
    };
    WNDCLASSEXA wcex{};
    wcex.cbSize = sizeof wcex;
    wcex.style = CS_HREDRAW | CS_VREDRAW;
    wcex.lpfnWndProc = WndProc;
    wcex.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wcex.lpszClassName = "shell_test";
    ASSERT_NE(RegisterClassExA(&wcex), 0);
    HWND hwnd = CreateWindowExA(0, "shell_test", "shell_test", WS_VISIBLE | WS_CAPTION, 0, 0, 640, 480,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    // Painted whole at UpdateWindow, and again whole after a size change.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window_test::ClearDrawn(hwnd);
        if (round == 0) {
            UpdateWindow(hwnd);
        } else {
            window_test::InjectResize(hwnd, 800, 600);
            MSG msg;
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
            ASSERT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
            DispatchMessageA(&msg);
        }
        const window_test::Drawing drawing = window_test::Drawn(hwnd);
        ASSERT_EQ(drawing.texts.size(), std::size(legend));
        for (size_t i = 0; i < std::size(legend); ++i) {
            EXPECT_EQ(drawing.texts[i].text, legend[i].text) << i;
            EXPECT_EQ(drawing.texts[i].x, legend[i].x) << i;
            EXPECT_EQ(drawing.texts[i].y, legend[i].y) << i;
            EXPECT_EQ(drawing.texts[i].color, RGB(0, 0, 0)) << i;
        }
        EXPECT_EQ(drawing.backgroundFills.size(), 1u) << "the class brush erased the area first";
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the paint validated the window";
    }
}

// WinMain from start to exit: the idle passes poll the seven keys and update the device, a close
// ends the loop without a further idle pass, and tear-down leaves nothing behind.
TEST_F(ShellTest, WinMainRunsItsIdlePassesUntilTheWindowClosesAndExitsWith0) {
    struct Case {
        const char* name;
        bool failDevice;
    };
    const Case cases[] = {{"device initialized", false}, {"Initialize failed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        if (c.failDevice)
            dsound_test::InjectFailure(dsound_test::Op::DirectSoundCreate8, 0, 1, DSERR_NODRIVER);

        // Key 2 goes down in the first pass and stays down; every pass is one frame later than the
        // one before. The close comes in the pass after the 180 frames of the fade-in have passed.
        const int nClosePass = 190;
        int nQueries = 0;
        bool bSoundsDuringLoop = false;
        DWORD dwStateAtClose = 0;
        window_test::SetAsyncKeyStateHook([&](int vk) -> SHORT {
            const int nPass = nQueries / TEST_KEYS_PER_PASS + 1;
            if (nQueries++ % TEST_KEYS_PER_PASS == 0) {
                kernel_test::AdvanceFakeCounter(TEST_COUNTER_HZ / 60);
                bSoundsDuringLoop = g_pStaticSound && g_pStreamSound && g_pSoundDevice;
                if (nPass == nClosePass) {
                    if (g_pStreamSound) dwStateAtClose = StreamSoundProbe(g_pStreamSound).State();
                    WindowRequestQuitFromSignal();  // closes the window as a window manager's close does
                }
            }
            return vk == '2' ? static_cast<SHORT>(0x8000) : 0;
        });
        static char s_szNoArguments[] = "";
        const int nExitCode = WinMain(nullptr, nullptr, s_szNoArguments, SW_SHOWNORMAL);

        EXPECT_EQ(nExitCode, 0);
        EXPECT_EQ(nQueries, nClosePass * TEST_KEYS_PER_PASS) << "no idle pass after the close";
        EXPECT_EQ(g_pSoundDevice, nullptr);
        EXPECT_EQ(g_pStreamSound, nullptr);
        EXPECT_EQ(g_pStaticSound, nullptr);
        EXPECT_EQ(kernel_test::LiveObjectCount(), 0) << "the stream's worker and events are gone";
        if (c.failDevice) {
            EXPECT_FALSE(bSoundsDuringLoop);
            EXPECT_EQ(dsound_test::CallCount(dsound_test::Op::Play), 0);
            // "DirectSoundCreate8に失敗 0x88780078"
            EXPECT_EQ(m_reports,
                      std::vector<std::string>{"DirectSoundCreate8\x82\xc9\x8e\xb8\x94\x73 0x88780078"});
        } else {
            EXPECT_TRUE(bSoundsDuringLoop);
            EXPECT_EQ(dsound_test::CallCount(dsound_test::Op::Play), 1) << "a held key fires once";
            // Only the device's Update of every pass carries the fade-in to its end.
            EXPECT_EQ(dwStateAtClose, static_cast<DWORD>(STREAM_PLAYING));
        }
    }
}

}  // namespace
