// GetAsyncKeyState of the window layer under a real X server, with the focus on another window:
// a tap between two queries is seen once (0x0001), a held key is down (0x8000) and pressed once,
// a key already down when the window opens is down but no press.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/window/window.h"
#include "testing/window/window_testing.h"
#include "tests/e2e/harness.h"

namespace {

LRESULT CALLBACK PlainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool Xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Env env = e2e::BaseEnv();
    env["DISPLAY"] = display;
    return e2e::RunCommand(argv, env).exitCode == 0;
}

// Runs the message loop as the program does, and answers the first non-zero state of `vk`.
SHORT WaitForKey(int vk) {
    SHORT state = 0;
    e2e::WaitUntil(
        [&] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            state = GetAsyncKeyState(vk);
            return state != 0;
        },
        5.0);
    return state;
}

class WindowKeysE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Ok());
        setenv("DISPLAY", m_x.Display().c_str(), 1);
        m_client = std::make_unique<e2e::XClient>(m_x.Display());
        ASSERT_TRUE(m_client->Ok());
    }
    // The window layer lets go of this X server before it stops.
    void TearDown() override { window_test::Reset(); }
    void OpenWindow() {
        WNDCLASSEXA wcex{};
        wcex.lpfnWndProc = PlainWndProc;
        wcex.lpszClassName = "keys";
        RegisterClassExA(&wcex);
        m_hwnd = CreateWindowExA(0, "keys", "keys", WS_VISIBLE | WS_CAPTION, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
        ShowWindow(m_hwnd, SW_SHOWNORMAL);
        const unsigned long window = m_client->FindWindow("keys");
        ASSERT_TRUE(m_client->WaitViewable(window));
        // The keyboard focus is elsewhere: the keys are the whole system's.
        const unsigned long own = m_client->FocusOwnWindow();
        ASSERT_EQ(m_client->FocusedWindow(), own);
    }

    e2e::XServer m_x;
    std::unique_ptr<e2e::XClient> m_client;
    HWND m_hwnd = nullptr;
};

TEST_F(WindowKeysE2eTest, TapBetweenQueriesIsSeenOnce) {
    OpenWindow();
    const struct {
        const char* key;
        int vk;
    } keys[] = {{"1", '1'}, {"space", VK_SPACE}, {"Return", VK_RETURN}, {"5", '5'}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(GetAsyncKeyState(k.vk), 0);
        ASSERT_TRUE(e2e::SendKeys(m_x.Display(), {k.key}));  // press and release before the next query
        EXPECT_EQ(WaitForKey(k.vk), 0x0001);
        EXPECT_EQ(GetAsyncKeyState(k.vk), 0);
    }
}

TEST_F(WindowKeysE2eTest, HeldKeyIsDownAndPressedOnce) {
    OpenWindow();
    ASSERT_TRUE(Xdotool(m_x.Display(), {"keydown", "2"}));
    EXPECT_EQ(WaitForKey('2'), static_cast<SHORT>(0x8001));
    EXPECT_EQ(GetAsyncKeyState('2'), static_cast<SHORT>(0x8000));
    ASSERT_TRUE(Xdotool(m_x.Display(), {"keyup", "2"}));
    EXPECT_TRUE(e2e::WaitUntil(
        [] {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            return GetAsyncKeyState('2') == 0;
        },
        5.0));
}

TEST_F(WindowKeysE2eTest, KeyDownBeforeTheWindowOpensIsDownButNoPress) {
    ASSERT_TRUE(Xdotool(m_x.Display(), {"keydown", "3"}));
    OpenWindow();
    EXPECT_EQ(GetAsyncKeyState('3'), static_cast<SHORT>(0x8000));
    ASSERT_TRUE(Xdotool(m_x.Display(), {"keyup", "3"}));
}

}  // namespace
