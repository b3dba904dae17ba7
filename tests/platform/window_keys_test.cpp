// GetAsyncKeyState over the key table: down now (0x8000), pressed since the last query (0x0001),
// a tap between two queries seen once, a key found down at start not counted as a press, and the
// hook that replaces the keyboard.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_backend.h"
#include "testing/window/window_testing.h"

namespace {

LRESULT CALLBACK PlainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Opens a window on the fake system for each test. Its handle is checked but not kept, since the
// tests work through the key table and GetAsyncKeyState, neither of which takes a window.
class WindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_test::UseFakeWindowSystem();
        WNDCLASSEXA wcex{};
        wcex.lpfnWndProc = PlainWndProc;
        wcex.lpszClassName = "keys";
        RegisterClassExA(&wcex);
        ASSERT_NE(CreateWindowExA(0, "keys", "keys", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr),
                  nullptr);
    }
};

// One step: either key events, or a query and what it must answer.
struct Step {
    enum Kind { PRESS, RELEASE, QUERY } kind;
    // Read for QUERY steps only; PRESS and RELEASE carry a 0 that nothing looks at.
    SHORT expected;
};

TEST_F(WindowKeysTest, AnswersDownNowAndPressedSinceTheLastQuery) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A query uses up the low bit but not the high one. In "held", the press gives 0x8000 | 0x0001
    // = 0x8001, and the second query finds only 0x8000. In the tap, the release clears the high
    // bit and leaves 0x0001 for one query.
    const Case cases[] = {
        {"untouched", {{Step::QUERY, 0}}},
        {"held", {{Step::PRESS, 0}, {Step::QUERY, SHORT(0x8001)}, {Step::QUERY, SHORT(0x8000)}}},
        {"tap between queries",
         {{Step::PRESS, 0}, {Step::RELEASE, 0}, {Step::QUERY, 0x0001}, {Step::QUERY, 0}}},
        {"held then released",
         {{Step::PRESS, 0}, {Step::QUERY, SHORT(0x8001)}, {Step::RELEASE, 0}, {Step::QUERY, 0}}},
        {"auto-repeat is no new press",
         {{Step::PRESS, 0}, {Step::QUERY, SHORT(0x8001)}, {Step::PRESS, 0}, {Step::QUERY, SHORT(0x8000)}}},
        {"two taps between queries count once",
         {{Step::PRESS, 0},
          {Step::RELEASE, 0},
          {Step::PRESS, 0},
          {Step::RELEASE, 0},
          {Step::QUERY, 0x0001},
          {Step::QUERY, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one table, and some end with the key still down; without this the next
        // case would start with it held.
        window_internal::Keys().Clear();
        for (const Step& step : c.steps) {
            if (step.kind == Step::QUERY)
                EXPECT_EQ(GetAsyncKeyState(VK_SPACE), step.expected);
            else
                window_test::InjectRawKey(VK_SPACE, step.kind == Step::PRESS);
        }
        EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 0);  // other keys untouched
    }
}

TEST_F(WindowKeysTest, KeysAreSeparateAndSeveralPhysicalKeysShareAVirtualKey) {
    window_internal::KeyTable& keys = window_internal::Keys();
    keys.Clear();
    // The first argument tells physical keys apart, the second is the virtual key they report.
    // Enter counts as down while either 36 or 104 is down.
    keys.SetKey(36, VK_RETURN, true);   // main Enter
    keys.SetKey(104, VK_RETURN, true);  // keypad Enter
    keys.SetKey(36, VK_RETURN, false);
    // The low bit is there too, because no query has come since the presses.
    EXPECT_EQ(GetAsyncKeyState(VK_RETURN), SHORT(0x8001));  // the keypad one is still down
    keys.SetKey(104, VK_RETURN, false);
    EXPECT_EQ(GetAsyncKeyState(VK_RETURN), 0);
    EXPECT_EQ(GetAsyncKeyState('1'), 0);
}

TEST_F(WindowKeysTest, KeyDownAtStartIsDownButNotAPress) {
    window_internal::KeyTable& keys = window_internal::Keys();
    keys.Clear();
    // The last argument says that this is not a new press, so the high bit is set without the low
    // one.
    keys.SetKey(65, VK_SPACE, true, false);
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), SHORT(0x8000));
}

TEST_F(WindowKeysTest, OutOfRangeKeysAnswerNothing) {
    for (int vk : {-1, 0, 256, 100000}) {
        SCOPED_TRACE(vk);
        EXPECT_EQ(GetAsyncKeyState(vk), 0);
        // The same number serves as physical key and virtual key, so both arguments are tried with
        // each value.
        window_internal::Keys().SetKey(vk, vk, true);  // ignored, no overrun
    }
}

TEST_F(WindowKeysTest, HookReplacesTheKeyboardUntilCleared) {
    window_internal::Keys().Clear();
    // The key is really down, so the 0 that the hook gives for it below proves that the table is
    // not consulted.
    window_test::InjectRawKey('1', true);
    std::vector<int> asked;
    window_test::SetAsyncKeyStateHook([&](int vk) {
        asked.push_back(vk);
        return SHORT(vk == VK_SPACE ? 0x8000 : 0);
    });
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), SHORT(0x8000));
    EXPECT_EQ(GetAsyncKeyState('1'), 0);
    EXPECT_EQ(asked, (std::vector<int>{VK_SPACE, '1'}));
    // An empty function takes the hook away.
    window_test::SetAsyncKeyStateHook({});
    // The press bit is still set: the query that the hook answered did not use it up.
    EXPECT_EQ(GetAsyncKeyState('1'), SHORT(0x8001));
}

}  // namespace
