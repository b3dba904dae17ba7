// GetAsyncKeyState over the key table that the window system's raw key events keep.
#include <time.h>

#include "platform/window/window_backend.h"
#include "platform/window/window_hook.h"

namespace window_internal {

void KeyTable::SetKey(int keycode, int vk, bool down, bool countPress) {
    if (keycode < 0 || keycode > 255) return;
    if (down) {
        if (vk <= 0 || vk > 255) return;
        if (!m_abKeyDown[keycode] && countPress) m_abPressed[vk] = 1;  // auto-repeat is not a new press
        m_abKeyDown[keycode] = 1;
        m_abKeyVk[keycode] = static_cast<uint8_t>(vk);
    } else {
        m_abKeyDown[keycode] = 0;
    }
}

SHORT KeyTable::Query(int vk) {
    if (vk <= 0 || vk > 255) return 0;
    unsigned state = 0;
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (m_abKeyDown[keycode] && m_abKeyVk[keycode] == vk) {
            state |= 0x8000;
            break;
        }
    }
    if (m_abPressed[vk]) state |= 0x0001;
    m_abPressed[vk] = 0;
    return static_cast<SHORT>(state);
}

void KeyTable::Clear() {
    m_abKeyDown.fill(0);
    m_abKeyVk.fill(0);
    m_abPressed.fill(0);
}

KeyTable& Keys() {
    static KeyTable table;
    return table;
}

}  // namespace window_internal

namespace {

int64_t CoarseNowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

SHORT GetAsyncKeyState(int vKey) {
    SHORT hooked;
    window_internal::TestHook* pHook = window_internal::CurrentTestHook();
    if (pHook && pHook->AsyncKeyState(vKey, &hooked)) return hooked;
    if (!window_internal::CurrentWindowSystem()) return 0;
    // The main loop's PeekMessageA takes the events on every pass; a caller without a loop still sees
    // new events, but a batch of queries costs at most one look at the connection per clock tick.
    static int64_t s_llLastPumpNs = 0;
    const int64_t llNow = CoarseNowNs();
    if (llNow != s_llLastPumpNs) {
        s_llLastPumpNs = llNow;
        window_internal::PumpEvents();
    }
    return window_internal::Keys().Query(vKey);
}
