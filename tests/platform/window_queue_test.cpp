// The message queue over the fake window system: exposure and size changes become one WM_PAINT that
// validating clears, a window manager's close runs WM_CLOSE -> WM_DESTROY -> WM_QUIT, a signal does
// the same, and the program's own start-up arithmetic gives a 640 x 480 client area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "testing/window/window_testing.h"

namespace {

const char* const TEST_CLASS = "bexaro an DirectSound Application";
const DWORD TEST_STYLE = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The window procedure is a plain callback with no access to the fixture, so it reports through
// these globals. SetUp clears the list and the paint count before each test.
std::vector<UINT> g_received;  // every message the test window's procedure saw, in order
int g_nPaints = 0;
// Holds the update rectangle of the latest paint. It is not cleared between tests, so it means
// something only once g_nPaints has gone up.
RECT g_rcLastPaint;

// Paints two lines as the demo's legend does, and ends the loop when destroyed.
LRESULT CALLBACK TestWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before the switch, so messages sent straight to the procedure and those left to the
    // default procedure are listed as well as the queued ones.
    g_received.push_back(message);
    switch (message) {
        case WM_DESTROY:
            // The loop ends only through this call: it makes the WM_QUIT that DrainQueue stops at.
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            // Only a paint that got a context is counted, so g_nPaints is the number of successful
            // BeginPaint calls, not of WM_PAINT messages.
            if (hdc) {
                ++g_nPaints;
                g_rcLastPaint = ps.rcPaint;
                COLORREF previous = SetTextColor(hdc, RGB(0, 0, 0));
                // The 18 is the length of the text in characters, without the terminator; the
                // second line happens to have the same length.
                ExtTextOutA(hdc, 10, 10, 0, nullptr, "Tellomix Tutorial.", 18, nullptr);
                ExtTextOutA(hdc, 40, 40, 0, nullptr, "key'1' -- Play PCM", 18, nullptr);
                SetTextColor(hdc, previous);
                EndPaint(hwnd, &ps);
            }
            // Outside the if, so the update region is emptied even when BeginPaint gave nothing.
            // Otherwise WM_PAINT would keep coming back.
            ValidateRect(hwnd, nullptr);
            return 0;
        }
        default:
            // WM_CLOSE ends up here, and the default answer to it is to destroy the window, which
            // brings WM_DESTROY to this procedure.
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

class WindowQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_test::UseFakeWindowSystem();
        g_received.clear();
        g_nPaints = 0;
        WNDCLASSEXA wcex{};
        wcex.cbSize = 48;  // a 32-bit program's size of the structure
        // With these styles a change of width or height invalidates the whole client area, which
        // the size change test relies on.
        wcex.style = CS_HREDRAW | CS_VREDRAW;
        wcex.lpfnWndProc = TestWndProc;
        // A system colour stands in for a brush as its index plus one, so that index 0 is not
        // taken for a null brush.
        wcex.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wcex.lpszClassName = TEST_CLASS;
        ASSERT_NE(RegisterClassExA(&wcex), 0);
    }

    // Creates the window as the program does (640 x 480 outside, then the frame's share added).
    HWND CreateProgramWindow() {
        HWND hwnd = CreateWindowExA(WS_EX_OVERLAPPEDWINDOW, TEST_CLASS, "bexaro", TEST_STYLE, CW_USEDEFAULT,
                                    0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        RECT bounds, client;
        GetWindowRect(hwnd, &bounds);
        GetClientRect(hwnd, &client);
        // The client rectangle starts at 0, so right and bottom are its size. If the frame took 8
        // by 30, the client would be 632 x 450, and the new outer size 1280 - 632 = 648 by 960 -
        // 450 = 510, which is 640 x 480 plus the frame.
        MoveWindow(hwnd, bounds.left, bounds.top, 1280 - client.right, 960 - client.bottom, FALSE);
        return hwnd;
    }

    // Runs the loop as the program does until the queue is empty; returns the messages taken.
    std::vector<UINT> DrainQueue(int limit = 50) {
        std::vector<UINT> taken;
        MSG msg;
        // The limit keeps a test from hanging when a WM_PAINT is never validated and returns each
        // time. It is checked before the peek, so no message is taken and then lost when it runs
        // out.
        while (limit-- > 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg.message);
            // PeekMessageA returns true for WM_QUIT as for other messages, so it has to be
            // recognised here. It is listed in the result but not dispatched.
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }
};

TEST_F(WindowQueueTest, ProgramStartUpGivesA640By480ClientArea) {
    HWND hwnd = CreateProgramWindow();
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // The fake system's own record of the size must agree with what GetClientRect tells the
    // program.
    const RECT native = window_test::NativeClientRect(hwnd);
    EXPECT_EQ(native.right - native.left, 640);
    EXPECT_EQ(native.bottom - native.top, 480);
    RECT bounds;
    ASSERT_TRUE(GetWindowRect(hwnd, &bounds));
    EXPECT_GT(bounds.right - bounds.left, 640);  // the frame is outside the client area
    EXPECT_GT(bounds.bottom - bounds.top, 480);
    // Nobody saw it at its first size: it shows only now, at 640 x 480.
    EXPECT_FALSE(window_test::NativeShown(hwnd));
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    EXPECT_TRUE(window_test::NativeShown(hwnd));
}

TEST_F(WindowQueueTest, UpdateWindowPaintsTheNewWindowOnceAndTheQueueStaysQuiet) {
    HWND hwnd = CreateProgramWindow();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    // The paint goes straight to the window procedure, not through the queue, so it is counted
    // before any loop has run.
    UpdateWindow(hwnd);
    EXPECT_EQ(g_nPaints, 1);
    EXPECT_EQ(g_rcLastPaint.right, 640);
    EXPECT_EQ(g_rcLastPaint.bottom, 480);
    const window_test::Drawing drawing = window_test::Drawn(hwnd);
    // Fatal on a wrong count, because the lines below index into the list.
    ASSERT_EQ(drawing.texts.size(), 2u);
    EXPECT_EQ(drawing.texts[0].text, "Tellomix Tutorial.");
    EXPECT_EQ(drawing.texts[0].x, 10);
    EXPECT_EQ(drawing.texts[0].y, 10);
    EXPECT_EQ(drawing.texts[1].y, 40);
    EXPECT_EQ(drawing.texts[1].color, RGB(0, 0, 0));
    ASSERT_EQ(drawing.backgroundFills.size(), 1u);  // the class brush erased the area first
    EXPECT_TRUE(DrainQueue().empty());
    // Nothing has been invalidated since the first paint, so this call must not paint again.
    UpdateWindow(hwnd);
    EXPECT_EQ(g_nPaints, 1);
}

TEST_F(WindowQueueTest, ExposureBecomesOnePaintOfTheExposedArea) {
    struct Case {
        RECT exposed;
        RECT painted;  // clipped to the client area
    };
    // The last case is the clipped one: right 900 becomes 640 and bottom 700 becomes 480, while
    // left and top stay as they are.
    const Case cases[] = {
        {{0, 0, 640, 480}, {0, 0, 640, 480}},
        {{100, 50, 200, 80}, {100, 50, 200, 80}},
        {{600, 400, 900, 700}, {600, 400, 640, 480}},
    };
    HWND hwnd = CreateProgramWindow();
    // Uses up the paint that a new window is due; left pending, it would be merged with the first
    // exposure.
    UpdateWindow(hwnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exposed.left);
        g_nPaints = 0;
        window_test::InjectExpose(hwnd, c.exposed);
        window_test::InjectExpose(hwnd, c.exposed);  // X sends an area in pieces; still one paint
        // One WM_PAINT and nothing else: the two exposures share one update region, and the
        // procedure validates it at the first paint.
        EXPECT_EQ(DrainQueue(), std::vector<UINT>{WM_PAINT});
        EXPECT_EQ(g_nPaints, 1);
        EXPECT_EQ(g_rcLastPaint.left, c.painted.left);
        EXPECT_EQ(g_rcLastPaint.top, c.painted.top);
        EXPECT_EQ(g_rcLastPaint.right, c.painted.right);
        EXPECT_EQ(g_rcLastPaint.bottom, c.painted.bottom);
    }
}

TEST_F(WindowQueueTest, PaintStaysQueuedUntilValidated) {
    HWND hwnd = CreateProgramWindow();
    MSG msg;
    // The new window is still due its first paint. The message is taken but not dispatched, and
    // PM_REMOVE does not empty the update region, so the same message returns until ValidateRect
    // below.
    for (int i = 0; i < 3; ++i) {  // not validated: it comes again, as on Windows
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_PAINT);
        EXPECT_EQ(msg.hwnd, hwnd);
    }
    ValidateRect(hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowQueueTest, SizeChangeRepaintsTheWholeClientArea) {
    struct Case {
        int width, height;
        bool repaint;
    };
    // The order matters, since each size is compared with the one before, starting from 640 x 480.
    // The third case repeats 800 x 600 and so paints nothing; the last one shrinks the window and
    // still repaints all of it.
    const Case cases[] = {{800, 480, true}, {800, 600, true}, {800, 600, false}, {640, 480, true}};
    HWND hwnd = CreateProgramWindow();
    UpdateWindow(hwnd);
    for (const Case& c : cases) {
        // Puts both sizes into one number for the trace: 800 x 480 shows as 8000480.
        SCOPED_TRACE(c.width * 10000 + c.height);
        g_nPaints = 0;
        window_test::InjectResize(hwnd, c.width, c.height);
        DrainQueue();
        EXPECT_EQ(g_nPaints, c.repaint ? 1 : 0);
        if (c.repaint) {
            EXPECT_EQ(g_rcLastPaint.right, c.width);
            EXPECT_EQ(g_rcLastPaint.bottom, c.height);
        }
        // Asked in every case, also where no repaint is due, because the client size must be right
        // either way.
        RECT client;
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
    }
}

// Every way the window goes ends the loop the same way: WM_DESTROY posts WM_QUIT, once.
TEST_F(WindowQueueTest, EveryWayOfClosingDestroysTheWindowAndEndsTheLoop) {
    struct Case {
        const char* name;
        void (*close)(HWND);
        std::vector<UINT> taken;     // by the loop
        std::vector<UINT> received;  // by the window procedure
    };
    // The two lists differ because WM_DESTROY and WM_NCDESTROY are sent straight to the procedure
    // and never pass through the loop, while WM_QUIT belongs to no window and is seen by the loop
    // only. A window destroyed from elsewhere is already gone, so no WM_CLOSE asks about it.
    const Case cases[] = {
        {"window manager's close",
         [](HWND hwnd) { window_test::InjectCloseRequest(hwnd); },
         {WM_CLOSE, WM_QUIT},
         {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"quit signal",
         [](HWND) { WindowRequestQuitFromSignal(); },
         {WM_CLOSE, WM_QUIT},
         {WM_CLOSE, WM_DESTROY, WM_NCDESTROY}},
        {"destroyed by another client",
         [](HWND hwnd) { window_test::InjectDestroyedElsewhere(hwnd); },
         {WM_QUIT},
         {WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND hwnd = CreateProgramWindow();
        // Paints now, so that no WM_PAINT turns up in the list of taken messages.
        UpdateWindow(hwnd);
        // Drops the messages from creating, sizing and painting; what follows is due to the
        // closing alone.
        g_received.clear();
        c.close(hwnd);
        EXPECT_EQ(DrainQueue(), c.taken);
        EXPECT_EQ(g_received, c.received);
        EXPECT_FALSE(IsWindow(hwnd));
        MSG msg;
        EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // WM_QUIT comes once
    }
}

TEST_F(WindowQueueTest, QuitCarriesTheExitCodeAndComesAfterPostedMessagesBeforePaint) {
    HWND hwnd = CreateProgramWindow();  // its update region is not empty
    // The values 7 and 8 only mark the message, so that the 7 can be recognised when it comes out.
    PostMessageA(hwnd, WM_USER, 7, 8);
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(msg.wParam, 7u);
    // Looks without taking, so the same WM_QUIT must be there for the next call, which removes it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    // The paint was pending from the start but gives way to posted messages and to the quit.
    // Peeking on after WM_QUIT shows that it was held back, not dropped.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
}

TEST_F(WindowQueueTest, SignalWithoutAWindowEndsTheLoop) {
    // There is no window to send WM_CLOSE to, so the request turns directly into a WM_QUIT with
    // exit code 0.
    WindowRequestQuitFromSignal();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(WindowQueueTest, BadCallsAreRefusedWithoutHarm) {
    HWND hwnd = CreateProgramWindow();
    // A made-up value that no call in this test returned, used as a window handle that does not
    // exist.
    const HWND gone = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777));
    PAINTSTRUCT ps;
    RECT rc;
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    EXPECT_EQ(CreateWindowExA(0, "no such class", "x", TEST_STYLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(BeginPaint(gone, &ps), nullptr);
    EXPECT_EQ(BeginPaint(hwnd, nullptr), nullptr);
    EXPECT_FALSE(GetClientRect(gone, &rc));
    EXPECT_FALSE(GetWindowRect(hwnd, nullptr));
    EXPECT_FALSE(ExtTextOutA(reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7777)), 0, 0, 0, nullptr, "a", 1,
                             nullptr));
    EXPECT_EQ(SetTextColor(nullptr, 0), CLR_INVALID);
    // The last text calls need a context that was really given out, so that the null text is the
    // only thing wrong with the first and the ended paint the only thing wrong with the second.
    HDC hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, nullptr);
    EXPECT_FALSE(ExtTextOutA(hdc, 0, 0, 0, nullptr, nullptr, 5, nullptr));
    EndPaint(hwnd, &ps);
    EXPECT_FALSE(ExtTextOutA(hdc, 0, 0, 0, nullptr, "a", 1, nullptr));  // the context ended with EndPaint
    EXPECT_FALSE(DestroyWindow(gone));
}

TEST_F(WindowQueueTest, StockIconAndCursorExist) {
    EXPECT_NE(LoadIconA(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    // With no module given, only the stock identifiers are found; an icon asked for by name gives
    // null.
    EXPECT_EQ(LoadIconA(nullptr, "named"), nullptr);
}

// Without an X display the window cannot open; the platform says why in one line.
TEST(WindowWithoutDisplayTest, CreateFailsWithOneLineOnStderr) {
    const char* saved = std::getenv("DISPLAY");
    // The text is copied because the setenv calls in the loop may make getenv's pointer invalid.
    const std::string savedDisplay = saved ? saved : "";
    for (const char* display : {"", ":9876"}) {
        SCOPED_TRACE(display);
        // This is a plain TEST without the fixture, so the fake window system is not switched on.
        // Resetting in each round also lets the message appear again, since each round expects its
        // own single line.
        window_test::Reset();
        setenv("DISPLAY", display, 1);
        WNDCLASSEXA wcex{};
        wcex.lpfnWndProc = TestWndProc;
        wcex.lpszClassName = TEST_CLASS;
        RegisterClassExA(&wcex);
        ::testing::internal::CaptureStderr();
        HWND first = CreateWindowExA(0, TEST_CLASS, "bexaro", TEST_STYLE, 0, 0, 640, 480, nullptr, nullptr,
                                     nullptr, nullptr);
        // The second attempt must fail as well, but silently: the two calls together may print one
        // line.
        HWND second = CreateWindowExA(0, TEST_CLASS, "bexaro", TEST_STYLE, 0, 0, 640, 480, nullptr, nullptr,
                                      nullptr, nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("X display"), std::string::npos) << err;
        // Asking for a key must also work with no display, and reports it as up.
        EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    }
    // Puts the variable back as it was, including the case where it was not set at all.
    if (saved)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    window_test::Reset();
}

}  // namespace
