// The X11 window system: Xlib windows, Xft text, and the whole keyboard from XInput2 raw key events
// selected on the root window.
#include <X11/XKBlib.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/window/window_backend.h"

namespace {

using window_internal::NativeEvent;
using window_internal::NativeId;

// The font of the legend and every other text: about the size of the Windows system font.
const char* const X11_FONT_PATTERN = "DejaVu Sans:pixelsize=14";
// Tried only when the first pattern opens no font. If this one fails too, m_pFont stays null: the
// window system still works, but DrawText draws nothing.
const char* const X11_FALLBACK_FONT_PATTERN = "sans:pixelsize=14";

// X errors on requests for windows that are already gone (an Xft draw freed after its window) are
// harmless; Xlib's default handler would end the process for them.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib ends the process anyway if an I/O error handler returns, so this prints its own message
// first. The size leaves out the text's closing zero byte.
int ReportXIoError(Display*) {
    static const char kText[] = "bexaro: lost the connection to the X display; the program ends\n";
    ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    // Unlike exit, _exit runs no atexit handlers and no static destructors, so none of them can
    // send requests over the broken connection.
    _exit(1);
}

// Maps a key symbol to its Windows virtual key, or 0 when it has none here. The range checks rely
// on both sides being numbered without gaps: XK_c gives 'A' + 2 = 'C', and XK_F5 gives VK_F1 + 4.
// Lower and upper case give the same key.
int VirtualKeyOf(KeySym sym) {
    if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
    if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<int>(VK_NUMPAD0 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F24) return static_cast<int>(VK_F1 + (sym - XK_F1));
    switch (sym) {
        case XK_space:
            return VK_SPACE;
        case XK_Return:
        case XK_KP_Enter:
            return VK_RETURN;
        case XK_Escape:
            return VK_ESCAPE;
        case XK_Tab:
            return VK_TAB;
        case XK_BackSpace:
            return VK_BACK;
        // Left and right keys share one virtual key. The key table stores state by keycode, so
        // with both Shift keys held, releasing one still leaves VK_SHIFT down.
        case XK_Shift_L:
        case XK_Shift_R:
            return VK_SHIFT;
        case XK_Control_L:
        case XK_Control_R:
            return VK_CONTROL;
        case XK_Alt_L:
        case XK_Alt_R:
            return VK_MENU;
        case XK_Pause:
            return VK_PAUSE;
        case XK_Caps_Lock:
            return VK_CAPITAL;
        case XK_Prior:
            return VK_PRIOR;
        case XK_Next:
            return VK_NEXT;
        case XK_End:
            return VK_END;
        case XK_Home:
            return VK_HOME;
        case XK_Left:
            return VK_LEFT;
        case XK_Up:
            return VK_UP;
        case XK_Right:
            return VK_RIGHT;
        case XK_Down:
            return VK_DOWN;
        case XK_Insert:
            return VK_INSERT;
        case XK_Delete:
            return VK_DELETE;
        case XK_KP_Multiply:
            return VK_MULTIPLY;
        case XK_KP_Add:
            return VK_ADD;
        case XK_KP_Subtract:
            return VK_SUBTRACT;
        case XK_KP_Decimal:
            return VK_DECIMAL;
        case XK_KP_Divide:
            return VK_DIVIDE;
        default:
            return 0;
    }
}

// One record per window made by CreateNativeWindow, kept in m_windows under its xid until
// DestroyNativeWindow erases it. The record owns pDraw. With bGone set the record stays, but
// DestroyNativeWindow no longer sends XDestroyWindow.
struct X11Window {
    Window xid;
    XftDraw* pDraw;  // made at the first text
    bool bGone;      // destroyed by another client
};

// Owns the display connection and everything made on it. Requests go out through Xlib's buffer,
// which the window operations flush, while drawing waits for Flush or a later read of events.
// TakeEvents passes each event to Handle, which either updates the shared key table, appends a
// NativeEvent, does both, or drops it.
class X11WindowSystem : public window_internal::WindowSystem {
public:
    // The order of the last three calls matters. SeedKeys looks keycodes up in the table that
    // BuildKeyMap fills, and raw events are selected before the snapshot so that a key that
    // changes just after it still arrives as an event.
    explicit X11WindowSystem(Display* display) : m_pDisplay(display) {
        m_nScreen = DefaultScreen(display);
        m_root = RootWindow(display, m_nScreen);
        m_atomProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_atomDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        m_atomNetWmName = XInternAtom(display, "_NET_WM_NAME", False);
        m_atomUtf8 = XInternAtom(display, "UTF8_STRING", False);
        m_pFont = XftFontOpenName(display, m_nScreen, X11_FONT_PATTERN);
        if (!m_pFont) m_pFont = XftFontOpenName(display, m_nScreen, X11_FALLBACK_FONT_PATTERN);
        BuildKeyMap();
        SelectRawKeys();
        SeedKeys();
    }

    // Draws, windows, colours and the font all need the connection, so it is closed last. Each
    // draw is freed before its window.
    ~X11WindowSystem() override {
        for (auto& [id, window] : m_windows) {
            if (window.pDraw) XftDrawDestroy(window.pDraw);
            XDestroyWindow(m_pDisplay, window.xid);
        }
        for (auto& [colour, xft] : m_colours)
            XftColorFree(m_pDisplay, DefaultVisual(m_pDisplay, m_nScreen),
                         DefaultColormap(m_pDisplay, m_nScreen), &xft);
        if (m_pFont) XftFontClose(m_pDisplay, m_pFont);
        XCloseDisplay(m_pDisplay);
    }

    NativeId CreateNativeWindow(const window_internal::NativeWindowParams& params) override {
        XSetWindowAttributes attributes{};
        attributes.background_pixel =
            params.hasBackground ? Pixel(params.background) : WhitePixel(m_pDisplay, m_nScreen);
        // The server discards the old contents on a resize, so the whole window is exposed again
        // rather than only the newly uncovered strips.
        attributes.bit_gravity = ForgetGravity;
        attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask;
        // Without a background, CWBackPixel is left out and the background_pixel value above is
        // ignored. The server then paints nothing itself when the window is exposed, and
        // XClearArea leaves its contents alone.
        const unsigned long mask = CWBitGravity | CWEventMask | (params.hasBackground ? CWBackPixel : 0);
        // Depth and visual are copied from the root window, so they fit the default visual and
        // colormap that DrawText gives to XftDrawCreate.
        const Window xid =
            XCreateWindow(m_pDisplay, m_root, params.x, params.y, static_cast<unsigned>(params.width),
                          static_cast<unsigned>(params.height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, mask, &attributes);
        if (!xid) return 0;

        XStoreName(m_pDisplay, xid, params.title.c_str());
        // The title is stored a second time as UTF-8, the form in which window managers that
        // follow the EWMH read it. The length is passed separately, without the closing zero.
        XChangeProperty(m_pDisplay, xid, m_atomNetWmName, m_atomUtf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(params.title.data()),
                        static_cast<int>(params.title.size()));
        XClassHint classHint;
        // XClassHint takes pointers to writable characters, hence the local strings. They must
        // live until XSetClassHint has copied them into its request.
        std::string instanceName = "bexaro";
        classHint.res_name = instanceName.data();
        std::string className = params.className;
        classHint.res_class = className.data();
        XSetClassHint(m_pDisplay, xid, &classHint);
        Atom protocols[] = {m_atomDeleteWindow};
        // Taking part in WM_DELETE_WINDOW makes the window manager send a ClientMessage on close
        // instead of cutting the connection. Handle turns that message into CLOSE_REQUEST.
        XSetWMProtocols(m_pDisplay, xid, protocols, 1);
        // The hints are set before the window is mapped because a window manager reads them when
        // it first places the window.
        SetSizeHints(xid, params.x, params.y, params.width, params.height, params.fixedSize);
        if (params.visible) XMapWindow(m_pDisplay, xid);
        XFlush(m_pDisplay);
        m_windows[xid] = X11Window{xid, nullptr, false};
        return xid;
    }

    // An unknown id is ignored, so a second call for the same window does nothing. The server's
    // DestroyNotify arrives after the record is erased, and Handle still reports it as DESTROYED.
    void DestroyNativeWindow(NativeId id) override {
        auto it = m_windows.find(id);
        if (it == m_windows.end()) return;
        // The draw goes before its window; of a window already gone its free raises an X error, which
        // the error handler ignores.
        if (it->second.pDraw) XftDrawDestroy(it->second.pDraw);
        if (!it->second.bGone) XDestroyWindow(m_pDisplay, it->second.xid);
        XFlush(m_pDisplay);
        m_windows.erase(it);
    }

    void SetClientGeometry(NativeId id, int x, int y, int width, int height, bool fixedSize) override {
        const X11Window* window = Find(id);
        if (!window) return;
        // The hints change before the size does. For a fixed-size window the old minimum and
        // maximum would otherwise still be in force, and a window manager could refuse the new
        // size.
        SetSizeHints(window->xid, x, y, width, height, fixedSize);
        XMoveResizeWindow(m_pDisplay, window->xid, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XFlush(m_pDisplay);
    }

    // Translates the window's point (0, 0) to root coordinates, which waits for the server's
    // answer. For an unknown id or a failed translation *x and *y are left as they were, so the
    // caller must set them beforehand.
    void GetClientOrigin(NativeId id, int* x, int* y) override {
        const X11Window* window = Find(id);
        if (!window) return;
        Window child;
        int rootX = 0, rootY = 0;
        if (XTranslateCoordinates(m_pDisplay, window->xid, m_root, 0, 0, &rootX, &rootY, &child)) {
            *x = rootX;
            *y = rootY;
        }
    }

    void Show(NativeId id, bool show, bool) override {
        const X11Window* window = Find(id);
        if (!window) return;
        if (show)
            XMapWindow(m_pDisplay, window->xid);
        else
            XUnmapWindow(m_pDisplay, window->xid);
        XFlush(m_pDisplay);
    }

    void FillBackground(NativeId id, const RECT& area, COLORREF) override {
        // The window's background pixel is the class brush's colour.
        const X11Window* window = Find(id);
        // An empty area must stop here: XClearArea takes a width or height of 0 to mean as far as
        // the window's edge, and a negative one would become huge as unsigned.
        if (!window || area.right <= area.left || area.bottom <= area.top) return;
        XClearArea(m_pDisplay, window->xid, area.left, area.top,
                   static_cast<unsigned>(area.right - area.left),
                   static_cast<unsigned>(area.bottom - area.top), False);
    }

    void DrawText(NativeId id, const RECT& clip, int x, int y, const char* text, size_t length,
                  COLORREF colour) override {
        // The draw is made once and kept in the record, so this needs the record itself, not a
        // copy. If the draw cannot be made, the next call tries again.
        X11Window* window = Find(id);
        if (!window || !m_pFont) return;
        if (!window->pDraw) {
            window->pDraw = XftDrawCreate(m_pDisplay, window->xid, DefaultVisual(m_pDisplay, m_nScreen),
                                          DefaultColormap(m_pDisplay, m_nScreen));
            if (!window->pDraw) return;
        }
        XRectangle rectangle{static_cast<short>(clip.left), static_cast<short>(clip.top),
                             static_cast<unsigned short>(clip.right - clip.left),
                             static_cast<unsigned short>(clip.bottom - clip.top)};
        // The clip stays set on the draw between calls, so it is replaced for each text.
        XftDrawSetClipRectangles(window->pDraw, 0, 0, &rectangle, 1);
        const XftColor* xftColour = Colour(colour);
        if (!xftColour) return;
        // Xft places text by its baseline while y is the top of the line, so the ascent is added:
        // with y = 10 and an ascent of 13 the baseline is at 23.
        XftDrawString8(window->pDraw, xftColour, m_pFont, x, y + m_pFont->ascent,
                       reinterpret_cast<const FcChar8*>(text), static_cast<int>(length));
    }

    void Flush() override { XFlush(m_pDisplay); }

    void TakeEvents(std::vector<NativeEvent>* events) override {
        // XPending reads what the connection already holds without a round trip to the server.
        int count = XPending(m_pDisplay);
        // Handling an event can wait for a reply, as BuildKeyMap does, and Xlib may queue further
        // events meanwhile. The outer loop takes those too. QueuedAlready counts only what is in
        // memory, so a steady stream on the connection cannot hold the caller here through new
        // reads.
        while (count > 0) {
            for (; count > 0; --count) {
                XEvent event;
                // XNextEvent blocks on an empty queue. The count guarantees that an event is
                // there.
                XNextEvent(m_pDisplay, &event);
                Handle(event, events);
            }
            count = XEventsQueued(m_pDisplay, QueuedAlready);
        }
    }

    // The main loop spins by design. Yielding keeps it from holding a core against other runnable
    // threads of a busy machine (measured on 2 cores with two busy threads: its share fell from half a
    // core to a few percent, with no dropout and no later key response); a poll with a time-out would
    // make it sleep.
    void IdleYield() override { sched_yield(); }

private:
    // Returns null for an id without a record. The pointer stays valid while other windows are
    // added or removed, as map entries do not move, but not after its own entry is erased.
    X11Window* Find(NativeId id) {
        auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    // A COLORREF holds red in its lowest byte, then green, then blue. Multiplying by 257 stretches
    // 8 bits over 16 so that full stays full: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080. If no
    // cell can be allocated the result is white.
    unsigned long Pixel(COLORREF colour) {
        XColor xcolour{};
        xcolour.red = static_cast<unsigned short>((colour & 0xFF) * 257);
        xcolour.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257);
        xcolour.blue = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257);
        xcolour.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(m_pDisplay, DefaultColormap(m_pDisplay, m_nScreen), &xcolour))
            return WhitePixel(m_pDisplay, m_nScreen);
        return xcolour.pixel;
    }

    // Allocates each colour once and keeps it until the destructor frees it. A failure returns
    // null and is not stored, so a later call tries again. The returned pointer stays good as the
    // map grows.
    const XftColor* Colour(COLORREF colour) {
        auto it = m_colours.find(colour);
        if (it != m_colours.end()) return &it->second;
        XRenderColor render{static_cast<unsigned short>((colour & 0xFF) * 257),
                            static_cast<unsigned short>(((colour >> 8) & 0xFF) * 257),
                            static_cast<unsigned short>(((colour >> 16) & 0xFF) * 257), 0xFFFF};
        XftColor xft;
        if (!XftColorAllocValue(m_pDisplay, DefaultVisual(m_pDisplay, m_nScreen),
                                DefaultColormap(m_pDisplay, m_nScreen), &render, &xft))
            return nullptr;
        return &m_colours.emplace(colour, xft).first->second;
    }

    void SetSizeHints(Window xid, int x, int y, int width, int height, bool fixedSize) {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        hints->flags = PPosition | PSize;
        hints->x = x;
        hints->y = y;
        hints->width = width;
        hints->height = height;
        // Equal minimum and maximum sizes are how X tells a window manager that the user may not
        // resize the window.
        if (fixedSize) {
            hints->flags |= PMinSize | PMaxSize;
            hints->min_width = hints->max_width = width;
            hints->min_height = hints->max_height = height;
        }
        XSetWMNormalHints(m_pDisplay, xid, hints);
        XFree(hints);
    }

    // Fills the keycode table from the server's present mapping. It is cleared first, so a rebuild
    // leaves no stale entries, and if the mapping cannot be read every key stays at 0.
    void BuildKeyMap() {
        m_anVirtualKey.fill(0);
        int minKeycode = 0, maxKeycode = 0;
        XDisplayKeycodes(m_pDisplay, &minKeycode, &maxKeycode);
        int symsPerCode = 0;
        KeySym* syms = XGetKeyboardMapping(m_pDisplay, static_cast<KeyCode>(minKeycode),
                                           maxKeycode - minKeycode + 1, &symsPerCode);
        if (!syms) return;
        for (int keycode = minKeycode; keycode <= maxKeycode && keycode < 256; ++keycode) {
            for (int i = 0; i < symsPerCode; ++i) {
                // The symbols lie in rows of symsPerCode, starting at minKeycode: with 8 as the
                // lowest code and 7 symbols each, symbol 1 of keycode 10 is at (10 - 8) * 7 + 1 =
                // 15. The first symbol with a virtual key wins, so a keypad key listing XK_KP_Home
                // before XK_KP_7 gives VK_NUMPAD7.
                const int vk = VirtualKeyOf(syms[(keycode - minKeycode) * symsPerCode + i]);
                if (vk) {
                    m_anVirtualKey[keycode] = vk;
                    break;
                }
            }
        }
        XFree(syms);
    }

    // On any failure m_bRawKeys stays false, and Handle then feeds the key table from ordinary key
    // events instead.
    void SelectRawKeys() {
        int event = 0, error = 0;
        if (!XQueryExtension(m_pDisplay, "XInputExtension", &m_nXiOpcode, &event, &error)) return;
        int major = 2, minor = 0;
        // A client must announce its XInput2 version before it uses the extension's other
        // requests.
        if (XIQueryVersion(m_pDisplay, &major, &minor) != Success) return;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        // Raw events are delivered through the root window, so keys are seen whichever window has
        // the focus.
        if (XISelectEvents(m_pDisplay, m_root, &mask, 1) == Success) m_bRawKeys = true;
    }

    // Marks keys already held at the start as down. Passing false for the press count means that
    // Query reports them as held but not as newly pressed.
    void SeedKeys() {
        char keys[32];
        XQueryKeymap(m_pDisplay, keys);
        for (int keycode = 0; keycode < 256; ++keycode)
            if (keys[keycode / 8] & (1 << (keycode % 8)))
                window_internal::Keys().SetKey(keycode, m_anVirtualKey[keycode], true, false);
    }

    void Handle(XEvent& event, std::vector<NativeEvent>* events) {
        if (event.type == GenericEvent && event.xcookie.extension == m_nXiOpcode) {
            // The body of such an event has to be fetched separately, and each successful fetch
            // needs the XFreeEventData below.
            if (XGetEventData(m_pDisplay, &event.xcookie)) {
                const int type = event.xcookie.evtype;
                if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                    const int keycode = static_cast<XIRawEvent*>(event.xcookie.data)->detail;
                    if (keycode >= 0 && keycode < 256)
                        window_internal::Keys().SetKey(keycode, m_anVirtualKey[keycode],
                                                       type == XI_RawKeyPress);
                }
                XFreeEventData(m_pDisplay, &event.xcookie);
            }
            return;
        }
        NativeEvent out{};
        switch (event.type) {
            case Expose:
                out.kind = NativeEvent::EXPOSE;
                out.id = event.xexpose.window;
                // RECT takes right and bottom edges rather than sizes: x = 10 with width 30 gives
                // right = 40. Each exposed piece becomes its own event.
                out.area = RECT{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                event.xexpose.y + event.xexpose.height};
                break;
            case ConfigureNotify:
                // A notice about the window itself names it in both fields. One about a child
                // window would differ, and is dropped.
                if (event.xconfigure.window != event.xconfigure.event) return;
                out.kind = NativeEvent::CONFIGURE;
                out.id = event.xconfigure.window;
                out.x = event.xconfigure.x;
                out.y = event.xconfigure.y;
                out.width = event.xconfigure.width;
                out.height = event.xconfigure.height;
                break;
            case ClientMessage:
                // Only the close request counts; other client messages are dropped. The window is
                // not destroyed here, so the receiver of CLOSE_REQUEST decides.
                if (event.xclient.message_type != m_atomProtocols ||
                    static_cast<Atom>(event.xclient.data.l[0]) != m_atomDeleteWindow)
                    return;
                out.kind = NativeEvent::CLOSE_REQUEST;
                out.id = event.xclient.window;
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window != event.xdestroywindow.event) return;
                if (X11Window* window = Find(event.xdestroywindow.window)) window->bGone = true;
                out.kind = NativeEvent::DESTROYED;
                out.id = event.xdestroywindow.window;
                break;
            case KeyPress:
            case KeyRelease: {
                const unsigned keycode = event.xkey.keycode;
                const int vk = keycode < 256 ? m_anVirtualKey[keycode] : 0;
                // Without XInput2 the focused window's own key events are all we have.
                if (!m_bRawKeys && keycode < 256)
                    window_internal::Keys().SetKey(static_cast<int>(keycode), vk, event.type == KeyPress);
                // A key without a virtual key gives no event. KEY_DOWN and KEY_UP are sent for the
                // others whether or not raw events feed the key table.
                if (!vk) return;
                out.kind = event.type == KeyPress ? NativeEvent::KEY_DOWN : NativeEvent::KEY_UP;
                out.id = event.xkey.window;
                out.vk = vk;
                break;
            }
            // The keyboard layout changed, so the table is rebuilt. Keys already held keep the
            // virtual key that was stored when they went down.
            case MappingNotify:
                XRefreshKeyboardMapping(&event.xmapping);
                BuildKeyMap();
                return;
            default:
                return;
        }
        events->push_back(out);
    }

    Display* m_pDisplay;
    int m_nScreen = 0;
    Window m_root = 0;
    Atom m_atomProtocols = 0, m_atomDeleteWindow = 0, m_atomNetWmName = 0, m_atomUtf8 = 0;
    XftFont* m_pFont = nullptr;
    int m_nXiOpcode = -1;
    // Set once raw events are selected; from then on KeyPress and KeyRelease no longer touch the
    // key table.
    bool m_bRawKeys = false;
    std::array<int, 256> m_anVirtualKey{};
    std::map<NativeId, X11Window> m_windows;
    std::map<COLORREF, XftColor> m_colours;
};

}  // namespace

// Returns null and writes the reason to whyNot when there is no display; on success whyNot is
// untouched. The returned object owns the connection.
std::unique_ptr<window_internal::WindowSystem> window_internal::OpenX11WindowSystem(std::string* whyNot) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        *whyNot = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        *whyNot = std::string("cannot open the X display \"") + name + "\"";
        return nullptr;
    }
    // Both handlers apply to the whole process. They are set before the constructor runs, so an
    // error from one of its requests does not end the program.
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(ReportXIoError);
    return std::make_unique<X11WindowSystem>(display);
}
