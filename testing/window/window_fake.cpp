// The in-memory window system for tests: windows are records, events come from the test, drawing is
// written down.
#include "testing/window/window_fake.h"

#include <map>

#include "testing/window/window_testing.h"

namespace {

using window_internal::NativeEvent;
using window_internal::NativeId;

struct FakeWindow {
    RECT rcClient;  // screen coordinates
    bool bVisible;
    window_test::Drawing drawing;
};

class FakeWindowSystem;
// The fake made last. The seams below get only an HWND and reach its record through this pointer;
// while it is null they find no window and do nothing.
FakeWindowSystem* g_pFake = nullptr;

class FakeWindowSystem : public window_internal::WindowSystem {
public:
    FakeWindowSystem() { g_pFake = this; }
    ~FakeWindowSystem() override {
        // If a second fake was made before this one is destroyed, the pointer already leads to the
        // second and must stay.
        if (g_pFake == this) g_pFake = nullptr;
    }

    NativeId CreateNativeWindow(const window_internal::NativeWindowParams& params) override {
        // Ids start at 1 and go up without reuse: InjectFor takes 0 as no window, and a stale id
        // cannot reach a newer window.
        const NativeId id = m_nextId++;
        // Position and size become edges: x 10 with width 100 gives left 10 and right 110.
        m_windows[id] = FakeWindow{
            {params.x, params.y, params.x + params.width, params.y + params.height}, params.visible, {}};
        return id;
    }
    // The recorded drawing goes with the window. Later calls with this id find nothing and are
    // ignored.
    void DestroyNativeWindow(NativeId id) override { m_windows.erase(id); }
    void SetClientGeometry(NativeId id, int x, int y, int width, int height, bool) override {
        if (FakeWindow* w = Find(id)) w->rcClient = RECT{x, y, x + width, y + height};
    }
    void GetClientOrigin(NativeId id, int* x, int* y) override {
        if (FakeWindow* w = Find(id)) {
            *x = w->rcClient.left;
            *y = w->rcClient.top;
        }
    }
    void Show(NativeId id, bool show, bool) override {
        if (FakeWindow* w = Find(id)) w->bVisible = show;
    }
    void FillBackground(NativeId id, const RECT& area, COLORREF) override {
        if (FakeWindow* w = Find(id)) w->drawing.backgroundFills.push_back(area);
    }
    void DrawText(NativeId id, const RECT&, int x, int y, const char* text, size_t length,
                  COLORREF color) override {
        // Copies exactly `length` characters, so the text needs no terminator and may change after
        // the call.
        if (FakeWindow* w = Find(id)) w->drawing.texts.push_back({x, y, std::string(text, length), color});
    }
    void Flush() override {}
    void TakeEvents(std::vector<NativeEvent>* events) override {
        // Appends, keeping what the caller's vector holds and the order of injection; the clear
        // below makes sure each event is delivered once.
        events->insert(events->end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
    }
    void IdleYield() override {}

    // The pointer stays good while other windows come and go, as std::map does not move its
    // elements, but not past the destruction of its own window.
    FakeWindow* Find(NativeId id) {
        auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    void Inject(const NativeEvent& event) { m_pending.push_back(event); }

private:
    NativeId m_nextId = 1;
    std::map<NativeId, FakeWindow> m_windows;
    std::vector<NativeEvent> m_pending;
};

FakeWindow* FakeOf(HWND hwnd) { return g_pFake ? g_pFake->Find(window_internal::NativeIdOf(hwnd)) : nullptr; }

void InjectFor(HWND hwnd, NativeEvent event) {
    // The id is filled in here, on this function's own copy, so the callers leave it at zero. With
    // no fake or no native window the event is dropped.
    event.id = window_internal::NativeIdOf(hwnd);
    if (g_pFake && event.id) g_pFake->Inject(event);
}

}  // namespace

std::unique_ptr<window_internal::WindowSystem> window_fake::MakeFakeWindowSystem() {
    return std::make_unique<FakeWindowSystem>();
}

void window_test::InjectExpose(HWND hwnd, const RECT& area) {
    NativeEvent event{};
    event.kind = NativeEvent::EXPOSE;
    event.area = area;
    InjectFor(hwnd, event);
}

void window_test::InjectResize(HWND hwnd, int width, int height) {
    FakeWindow* w = FakeOf(hwnd);
    if (!w) return;
    // The record changes before the event is queued, as if the system had already resized the
    // window, so NativeClientRect shows the new size at once. The top left corner stays: left 10
    // and width 200 give right 210, with x 10 in the event.
    w->rcClient.right = w->rcClient.left + width;
    w->rcClient.bottom = w->rcClient.top + height;
    NativeEvent event{};
    event.kind = NativeEvent::CONFIGURE;
    event.x = w->rcClient.left;
    event.y = w->rcClient.top;
    event.width = width;
    event.height = height;
    InjectFor(hwnd, event);
}

void window_test::InjectCloseRequest(HWND hwnd) {
    NativeEvent event{};
    event.kind = NativeEvent::CLOSE_REQUEST;
    InjectFor(hwnd, event);
}

// Only queues the event; the record stays until DestroyNativeWindow, so Drawn and NativeShown
// still find it.
void window_test::InjectDestroyedElsewhere(HWND hwnd) {
    NativeEvent event{};
    event.kind = NativeEvent::DESTROYED;
    InjectFor(hwnd, event);
}

// Goes straight to the key state, not through the event queue, so it needs no window and takes
// effect before events are next taken.
void window_test::InjectRawKey(int vk, bool down) {
    // The fake keyboard has one physical key per virtual key.
    window_internal::Keys().SetKey(vk, vk, down);
}

window_test::Drawing window_test::Drawn(HWND hwnd) {
    const FakeWindow* w = FakeOf(hwnd);
    // A copy, so drawing done later does not alter what the test holds. An unknown window gives an
    // empty one.
    return w ? w->drawing : Drawing{};
}

void window_test::ClearDrawn(HWND hwnd) {
    if (FakeWindow* w = FakeOf(hwnd)) w->drawing = Drawing{};
}

bool window_test::NativeShown(HWND hwnd) {
    const FakeWindow* w = FakeOf(hwnd);
    return w && w->bVisible;
}

RECT window_test::NativeClientRect(HWND hwnd) {
    const FakeWindow* w = FakeOf(hwnd);
    return w ? w->rcClient : RECT{};
}
