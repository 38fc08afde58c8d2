// X11 backend: the software window system (platform/soft/) shown in real X11 windows.
//
// The software system keeps what it always keeps: the rasteriser, bitmaps and text (so the pixels
// are the same), window records with their own pixels, the message queue, paint regions and the
// edit box. X11 adds what a real system has:
// - A window created in a parent that is no record (the plug-in editor's parent: the X11 id of a
//   host's window) gets an X11 child window of that parent on the library's own connection, with
//   _XEMBED_INFO (version 0, mapped) set before mapping and size hints of its fixed size. It shows
//   the record with its child records (an open edit box) drawn over it: after drawing, only the
//   rows and columns that changed since they were last shown are sent (XPutImage); exposed areas
//   are sent again from the shown pixels.
// - The connection's events become the records' messages: exposure, button press and release,
//   pointer motion, key press and release (key-down with the character messages of the text that
//   XLookupString gives, key-up), focus loss (the keyboard focus record hears of it) and the
//   window's destruction by the host (the record is destroyed with its messages; its id is never
//   used again). A button press takes the keyboard focus (XSetInputFocus), so that keys arrive.
//   processWindowEvents reads them without waiting and dispatches the queue; the editor's idle
//   call runs it.
// - The pointer position, the mouse buttons and the modifier keys come from the server
//   (XQueryPointer), so the controls' press-and-poll drag loops follow the real mouse; the tick
//   count is the monotonic clock and sleeping really sleeps.
// - Popup menus are override-redirect windows run modally (X11Popup.cpp).
// Drops are not supported on X11: registering a drop target succeeds and nothing ever arrives.
// Cursor shapes are remembered but not shown (the host's cursor stays).
//
// The connection (XOpenDisplay(nullptr)) belongs to this library: it opens with the first window
// placed in a host's window and closes with the last. XInitThreads is never called. Every request
// runs inside an ErrorTrap, so a failing request never reaches Xlib's default error handler, which
// would end the host.
#include "platform/x11/X11Internal.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

namespace kestrune::platform {

namespace x11 {

namespace {

// ---- error trapping ----

using ErrorHandler = int (*)(Display*, XErrorEvent*);

ErrorHandler previousHandler = nullptr;
Display* trappedDisplay = nullptr;
int trapDepth = 0;
int trappedErrors = 0;

int trapHandler(Display* display, XErrorEvent* event) {
    if (display == trappedDisplay) {
        ++trappedErrors;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

// ---- the native windows ----

struct NativeWindow {
    ::Window id = 0; // 0 once the server destroyed it
    ImageWriter image;
    std::vector<uint32_t> shown; // colour values last sent (valid when shownOnce)
    std::vector<uint32_t> next;  // the record and its children composed
    bool shownOnce = false;
    // The screen position, asked of the server once per reading of the connection: a host's
    // window does not move while one idle call is handled.
    bool originKnown = false;
    Point origin{0, 0};
};

NativeWindow* nativeOf(Window window) {
    return static_cast<NativeWindow*>(window->native);
}

constexpr long windowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                              StructureNotifyMask;

intptr_t packPoint(int x, int y) {
    return intptr_t((uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16)));
}

// Button and modifier flags of mouse messages (MK_*).
uintptr_t mouseFlags(unsigned state) {
    uintptr_t flags = 0;
    if (state & Button1Mask)
        flags |= 0x0001;
    if (state & Button3Mask)
        flags |= 0x0002;
    if (state & ShiftMask)
        flags |= 0x0004;
    if (state & ControlMask)
        flags |= 0x0008;
    if (state & Button2Mask)
        flags |= 0x0010;
    return flags;
}

int virtualKeyOf(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z)
        return int('A' + (symbol - XK_a));
    if (symbol >= XK_A && symbol <= XK_Z)
        return int('A' + (symbol - XK_A));
    if (symbol >= XK_0 && symbol <= XK_9)
        return int('0' + (symbol - XK_0));
    switch (symbol) {
    case XK_Return:
    case XK_KP_Enter:
        return keyReturn;
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Escape:
        return 0x1B;
    case XK_space:
        return 0x20;
    case XK_Home:
        return 0x24;
    case XK_End:
        return 0x23;
    case XK_Left:
        return 0x25;
    case XK_Up:
        return 0x26;
    case XK_Right:
        return 0x27;
    case XK_Down:
        return 0x28;
    case XK_Delete:
        return 0x2E;
    case XK_Shift_L:
    case XK_Shift_R:
        return keyShift;
    case XK_Control_L:
    case XK_Control_R:
        return keyControl;
    case XK_Alt_L:
    case XK_Alt_R:
        return keyAlt;
    default:
        return 0;
    }
}

Window topOf(Window window) {
    while (window && window->parent)
        window = window->parent;
    return window;
}

Window deepestAt(Window window, int x, int y) {
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        Window child = *it;
        if (!(child->style & styleVisible))
            continue;
        int cx = x - child->rect.left;
        int cy = y - child->rect.top;
        if (cx >= 0 && cy >= 0 && cx < child->surface.width && cy < child->surface.height)
            return deepestAt(child, cx, cy);
    }
    return window;
}

Point originIn(Window window, Window top) {
    Point origin{0, 0};
    for (Window w = window; w && w != top; w = w->parent) {
        origin.x += w->rect.left;
        origin.y += w->rect.top;
    }
    return origin;
}

void compose(std::vector<uint32_t>& canvas, int width, int height, Window window, int ox, int oy) {
    const Surface& own = window->surface;
    int left = std::max(0, ox);
    int top = std::max(0, oy);
    int right = std::min(width, ox + own.width);
    int bottom = std::min(height, oy + own.height);
    for (int y = top; y < bottom; ++y) {
        const uint32_t* source = &own.pixels[size_t(y - oy) * size_t(own.width)];
        uint32_t* target = &canvas[size_t(y) * size_t(width)];
        if (own.mono) {
            for (int x = left; x < right; ++x)
                target[x] = source[x - ox] ? 0xFFFFFFu : 0u;
        } else {
            std::memcpy(target + left, source + (left - ox), size_t(right - left) * 4);
        }
    }
    for (Window child : window->children)
        if (child->style & styleVisible)
            compose(canvas, width, height, child, ox + child->rect.left, oy + child->rect.top);
}

class X11System final : public NativeSystem {
public:
    Display* display = nullptr;
    // The connection's users: windows placed in hosts' windows, and a running popup.
    int adopted = 0;
    int dispatchDepth = 0;
    Atom xembedInfo = None;
    // While a press is dispatched, the buttons and modifiers read are those of the press (as the
    // platform's message state), until the pointer position is read: a quick click that is over
    // before its press is handled still counts as a press.
    bool pressStateActive = false;
    uintptr_t pressState = 0;

    bool openConnection() {
        if (display)
            return true;
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
        return true;
    }

    void closeConnection() {
        if (!display)
            return;
        {
            ErrorTrap trap(display);
            XSync(display, False);
        }
        // XCloseDisplay synchronises once more: still with our handler.
        ErrorHandler previous = XSetErrorHandler(trapHandler);
        if (trapDepth == 0) {
            previousHandler = previous;
            trappedDisplay = display;
        }
        XCloseDisplay(display);
        XSetErrorHandler(previous);
        if (trapDepth == 0)
            trappedDisplay = nullptr;
        display = nullptr;
    }

    bool adopt(Window window, void* foreignParent) override {
        auto parent = reinterpret_cast<uintptr_t>(foreignParent);
        // X11 ids have 29 bits; anything else is no window of the server.
        if (parent == 0 || parent > 0x1FFFFFFFu || !openConnection())
            return false;
        auto* native = new (std::nothrow) NativeWindow;
        if (!native) {
            if (adopted == 0)
                closeConnection();
            return false;
        }
        int width = std::max(1, window->surface.width);
        int height = std::max(1, window->surface.height);
        bool made = false;
        {
            ErrorTrap trap(display);
            XWindowAttributes attributes{};
            bool parentExists = XGetWindowAttributes(display, ::Window(parent), &attributes) != 0;
            trap.answered();
            if (parentExists && trap.errors() == 0) {
                int screen = DefaultScreen(display);
                XSetWindowAttributes set{};
                set.background_pixmap = None;
                set.border_pixel = 0;
                set.colormap = DefaultColormap(display, screen);
                set.event_mask = windowEvents;
                native->id = XCreateWindow(
                    display, ::Window(parent), window->rect.left, window->rect.top, unsigned(width),
                    unsigned(height), 0, DefaultDepth(display, screen), InputOutput,
                    DefaultVisual(display, screen),
                    CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &set);
                long info[2] = {0, 1}; // version 0, mapped
                XChangeProperty(display, native->id, xembedInfo, xembedInfo, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(info), 2);
                XSizeHints* hints = XAllocSizeHints();
                if (hints) {
                    hints->flags = PMinSize | PMaxSize | PSize;
                    hints->width = hints->min_width = hints->max_width = width;
                    hints->height = hints->min_height = hints->max_height = height;
                    XSetWMNormalHints(display, native->id, hints);
                    XFree(hints);
                }
                XStoreName(display, native->id, window->text.c_str());
                XMapWindow(display, native->id);
                made = trap.errors() == 0;
            }
        }
        if (made)
            made = native->image.open(display, width, height);
        if (!made) {
            if (native->id) {
                ErrorTrap trap(display);
                XDestroyWindow(display, native->id);
            }
            native->image.close();
            delete native;
            if (adopted == 0)
                closeConnection();
            return false;
        }
        window->native = native;
        ++adopted;
        return true;
    }

    void release(Window window) override {
        NativeWindow* native = nativeOf(window);
        window->native = nullptr;
        if (!native)
            return;
        if (native->id && display) {
            ErrorTrap trap(display);
            XDestroyWindow(display, native->id);
        }
        native->image.close();
        delete native;
        if (--adopted == 0)
            closeConnection();
    }

    void present(Window window) override {
        NativeWindow* native = nativeOf(window);
        if (!native || !native->id || !display)
            return;
        int width = window->surface.width;
        int height = window->surface.height;
        if (width <= 0 || height <= 0)
            return;
        if (width != native->image.width() || height != native->image.height()) {
            // The record was resized: so is its window, and everything is shown again.
            native->image.close();
            if (!native->image.open(display, width, height))
                return;
            native->shownOnce = false;
            ErrorTrap trap(display);
            XResizeWindow(display, native->id, unsigned(width), unsigned(height));
        }
        size_t count = size_t(width) * size_t(height);
        native->next.resize(count);
        compose(native->next, width, height, window, 0, 0);
        int left = width, top = height, right = 0, bottom = 0;
        if (!native->shownOnce || native->shown.size() != count) {
            left = 0;
            top = 0;
            right = width;
            bottom = height;
            native->shown.assign(count, 0);
        } else {
            for (int y = 0; y < height; ++y) {
                const uint32_t* a = &native->next[size_t(y) * size_t(width)];
                const uint32_t* b = &native->shown[size_t(y) * size_t(width)];
                if (std::memcmp(a, b, size_t(width) * 4) == 0)
                    continue;
                int first = 0;
                while (a[first] == b[first])
                    ++first;
                int last = width - 1;
                while (a[last] == b[last])
                    --last;
                left = std::min(left, first);
                right = std::max(right, last + 1);
                top = std::min(top, y);
                bottom = y + 1;
            }
            if (right <= left)
                return; // nothing changed: no request
        }
        for (int y = top; y < bottom; ++y)
            std::memcpy(&native->shown[size_t(y) * size_t(width) + size_t(left)],
                        &native->next[size_t(y) * size_t(width) + size_t(left)],
                        size_t(right - left) * 4);
        native->shownOnce = true;
        native->image.write(native->shown.data(), width, left, top, right, bottom);
        ErrorTrap trap(display);
        native->image.put(display, native->id, left, top, right, bottom);
    }

    void showExposed(Window window, const XExposeEvent& event) {
        NativeWindow* native = nativeOf(window);
        if (!native || !native->shownOnce) {
            window->presentPending = true;
            return;
        }
        int right = std::min(event.x + event.width, native->image.width());
        int bottom = std::min(event.y + event.height, native->image.height());
        if (right <= event.x || bottom <= event.y)
            return;
        ErrorTrap trap(display);
        native->image.put(display, native->id, event.x, event.y, right, bottom);
    }

    bool origin(Window window, Point& out) override {
        NativeWindow* native = nativeOf(window);
        if (!native || !native->id || !display)
            return false;
        if (native->originKnown) {
            out = native->origin;
            return true;
        }
        ErrorTrap trap(display);
        int x = 0;
        int y = 0;
        ::Window child = 0;
        bool known = XTranslateCoordinates(display, native->id, DefaultRootWindow(display), 0, 0,
                                           &x, &y, &child) != 0;
        trap.answered();
        if (!known || trap.errors() != 0)
            return false;
        out = {x, y};
        native->origin = out;
        native->originKnown = true;
        return true;
    }

    bool pointer(Point& out, unsigned& state) {
        if (!display)
            return false;
        ErrorTrap trap(display);
        ::Window root = 0;
        ::Window child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        bool known = XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX,
                                   &rootY, &x, &y, &state) != 0;
        trap.answered();
        out = {rootX, rootY};
        return known;
    }

    bool cursor(Point& out) override {
        unsigned state = 0;
        pressStateActive = false;
        return pointer(out, state);
    }

    int16_t keyState(int key) override {
        if (pressStateActive) {
            uintptr_t bit = key == keyLeftButton     ? 0x0001
                            : key == keyRightButton  ? 0x0002
                            : key == keyShift        ? 0x0004
                            : key == keyControl      ? 0x0008
                            : key == keyMiddleButton ? 0x0010
                                                     : 0;
            if (bit)
                return (pressState & bit) ? int16_t(-32768) : int16_t(0);
        }
        Point where{0, 0};
        unsigned state = 0;
        if (!pointer(where, state))
            return 0;
        unsigned mask = 0;
        switch (key) {
        case keyLeftButton:
            mask = Button1Mask;
            break;
        case keyRightButton:
            mask = Button3Mask;
            break;
        case keyMiddleButton:
            mask = Button2Mask;
            break;
        case keyShift:
            mask = ShiftMask;
            break;
        case keyControl:
            mask = ControlMask;
            break;
        case keyAlt:
            mask = Mod1Mask;
            break;
        default:
            return 0;
        }
        return (state & mask) ? int16_t(-32768) : int16_t(0);
    }

    uint32_t ticks() override { return monotonicMilliseconds(); }

    void sleep(uint32_t milliseconds) override {
        timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    uint32_t doubleClickTime() override { return 500; }

    intptr_t trackMenu(Menu menu, uint32_t flags, int x, int y, Window owner) override {
        if (!display)
            return -1;
        ++dispatchDepth; // events that arrive meanwhile are queued, not dispatched
        ++adopted;       // the connection stays open even if the host's window goes meanwhile
        intptr_t command = runPopupMenu(display, menu, flags, x, y, owner);
        if (--adopted == 0)
            closeConnection();
        --dispatchDepth;
        return command;
    }

    void readEvents() override {
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            translateEvent(event);
        }
    }

    int processEvents() override {
        if (!display)
            return 0;
        for (Window top : world().topLevel)
            if (NativeWindow* native = nativeOf(top))
                native->originKnown = false;
        readEvents();
        int dispatched = 0;
        if (dispatchDepth == 0) {
            ++dispatchDepth;
            Message message{};
            while (dispatched < 10000 && peekMessage(message, nullptr, 0, 0, peekRemove)) {
                uint32_t kind = message.message;
                if (kind == messageLeftButtonDown || kind == messageRightButtonDown ||
                    kind == messageMiddleButtonDown) {
                    pressStateActive = true;
                    pressState = message.wParam;
                }
                dispatchMessage(message);
                pressStateActive = false;
                ++dispatched;
            }
            --dispatchDepth;
        }
        presentPendingWindows();
        return dispatched;
    }

    void post(Window target, uint32_t message, uintptr_t wParam, intptr_t lParam, Point cursor) {
        World& w = world();
        w.queue.push_back({target, message, wParam, lParam, ticks(), cursor});
    }

    void translate(XEvent& event) {
        Window record = recordOfNative(event.xany.window);
        if (!record)
            return;
        NativeWindow* native = nativeOf(record);
        switch (event.type) {
        case Expose:
            showExposed(record, event.xexpose);
            break;
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = event.xbutton;
            uint32_t down = 0;
            uint32_t up = 0;
            unsigned held = 0;
            switch (b.button) {
            case Button1:
                down = messageLeftButtonDown;
                up = messageLeftButtonUp;
                held = Button1Mask;
                break;
            case Button2:
                down = messageMiddleButtonDown;
                up = messageMiddleButtonUp;
                held = Button2Mask;
                break;
            case Button3:
                down = messageRightButtonDown;
                up = messageRightButtonUp;
                held = Button3Mask;
                break;
            default:
                return; // wheel steps
            }
            // The state of the event is the one before it: the button changes with it.
            unsigned state = event.type == ButtonPress ? (b.state | held) : (b.state & ~held);
            Window target = deepestAt(record, b.x, b.y);
            Point origin = originIn(target, record);
            post(target, event.type == ButtonPress ? down : up, mouseFlags(state),
                 packPoint(b.x - origin.x, b.y - origin.y), {b.x_root, b.y_root});
            if (event.type == ButtonPress && native->id) {
                // Keys reach a window that takes the focus on a click.
                ErrorTrap trap(display);
                XSetInputFocus(display, native->id, RevertToParent, b.time);
            }
            break;
        }
        case MotionNotify: {
            const XMotionEvent& m = event.xmotion;
            Window target = deepestAt(record, m.x, m.y);
            Point origin = originIn(target, record);
            World& w = world();
            // Only the latest position of a run of moves is kept.
            if (!w.queue.empty() && w.queue.back().message == messageMouseMove &&
                w.queue.back().window == target)
                w.queue.pop_back();
            post(target, messageMouseMove, mouseFlags(m.state),
                 packPoint(m.x - origin.x, m.y - origin.y), {m.x_root, m.y_root});
            break;
        }
        case KeyPress:
        case KeyRelease: {
            char text[32] = {};
            KeySym symbol = NoSymbol;
            int length = XLookupString(&event.xkey, text, sizeof text - 1, &symbol, nullptr);
            World& w = world();
            Window target = (isWindow(w.focus) && topOf(w.focus) == record) ? w.focus : record;
            Point where{event.xkey.x_root, event.xkey.y_root};
            int key = virtualKeyOf(symbol);
            if (event.type == KeyRelease) {
                post(target, messageKeyUp, uintptr_t(key), intptr_t(0xC0000001), where);
                break;
            }
            post(target, messageKeyDown, uintptr_t(key), 1, where);
            for (int i = 0; i < length; ++i)
                post(target, messageChar, uintptr_t(static_cast<unsigned char>(text[i])), 1, where);
            break;
        }
        case FocusOut: {
            const XFocusChangeEvent& f = event.xfocus;
            if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior)
                break;
            // The record holding the keyboard focus in this window loses it.
            World& w = world();
            if (isWindow(w.focus) && topOf(w.focus) == record) {
                Window losing = w.focus;
                w.focus = nullptr;
                post(losing, messageKillFocus, 0, 0, w.input.cursor);
            }
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == native->id) {
                native->id = 0; // gone with the host's window: never used again
                destroyWindow(record);
            }
            break;
        default:
            break;
        }
    }
};

X11System* backendInstance = nullptr;

X11System& backend() {
    if (!backendInstance)
        backendInstance = new X11System;
    return *backendInstance;
}

// Made before every other static object of the library, so it goes after all of them: when a
// host unloads the library, the connection closes and everything the window system holds is
// freed (a host that loads and unloads plug-ins while scanning keeps no memory of them).
struct LibraryLifetime {
    ~LibraryLifetime() {
        if (X11System* system = backendInstance) {
            backendInstance = nullptr;
            for (Window top : world().topLevel)
                if (NativeWindow* native = nativeOf(top)) {
                    top->native = nullptr;
                    native->image.close();
                    delete native;
                }
            system->closeConnection(); // the server destroys what is left of our windows
            delete system;
        }
        releaseWindowSystem();
    }
};

__attribute__((init_priority(101))) LibraryLifetime lifetime;

} // namespace

// ---- ErrorTrap ----

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    if (trapDepth++ == 0) {
        trappedDisplay = display;
        trappedErrors = 0;
        previousHandler = XSetErrorHandler(trapHandler);
    }
    firstUnsynced_ = display ? NextRequest(display) : 0;
    errorsBefore_ = trappedErrors;
}

ErrorTrap::~ErrorTrap() {
    if (display_ && NextRequest(display_) != firstUnsynced_)
        XSync(display_, False);
    if (--trapDepth == 0) {
        XSetErrorHandler(previousHandler);
        previousHandler = nullptr;
        trappedDisplay = nullptr;
    }
}

void ErrorTrap::answered() {
    if (display_)
        firstUnsynced_ = NextRequest(display_);
}

int ErrorTrap::errors() {
    if (display_ && NextRequest(display_) != firstUnsynced_) {
        XSync(display_, False);
        firstUnsynced_ = NextRequest(display_);
    }
    return trappedErrors - errorsBefore_;
}

// ---- ImageWriter ----

bool ImageWriter::open(Display* display, int width, int height) {
    close();
    int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    unsigned depth = unsigned(DefaultDepth(display, screen));
    char* data = static_cast<char*>(std::calloc(size_t(width) * size_t(height), 4));
    if (!data)
        return false;
    image_ = XCreateImage(display, visual, depth, ZPixmap, 0, data, unsigned(width),
                          unsigned(height), 32, 0);
    if (!image_) {
        std::free(data);
        return false;
    }
    width_ = width;
    height_ = height;
    auto shiftOf = [](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    redShift_ = shiftOf(image_->red_mask);
    greenShift_ = shiftOf(image_->green_mask);
    blueShift_ = shiftOf(image_->blue_mask);
    direct_ =
        image_->bits_per_pixel == 32 && image_->red_mask == (0xFFul << redShift_) &&
        image_->green_mask == (0xFFul << greenShift_) &&
        image_->blue_mask == (0xFFul << blueShift_) &&
        image_->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
    return true;
}

void ImageWriter::close() {
    if (image_)
        XDestroyImage(image_); // frees the pixels too
    image_ = nullptr;
    width_ = height_ = 0;
}

void ImageWriter::write(const uint32_t* colors, int stride, int left, int top, int right,
                        int bottom) {
    if (!image_)
        return;
    for (int y = top; y < bottom; ++y) {
        const uint32_t* row = colors + size_t(y) * size_t(stride);
        if (direct_) {
            auto* target = reinterpret_cast<uint32_t*>(image_->data +
                                                       size_t(y) * size_t(image_->bytes_per_line));
            for (int x = left; x < right; ++x) {
                uint32_t c = row[x];
                target[x] = ((c & 0xFFu) << redShift_) | (((c >> 8) & 0xFFu) << greenShift_) |
                            (((c >> 16) & 0xFFu) << blueShift_);
            }
        } else {
            for (int x = left; x < right; ++x) {
                uint32_t c = row[x];
                auto scale = [](uint32_t value, unsigned long mask) {
                    if (!mask)
                        return 0ul;
                    unsigned long m = mask;
                    int shift = 0;
                    while (!(m & 1)) {
                        m >>= 1;
                        ++shift;
                    }
                    return ((value * m + 127) / 255) << shift;
                };
                unsigned long pixel = scale(c & 0xFFu, image_->red_mask) |
                                      scale((c >> 8) & 0xFFu, image_->green_mask) |
                                      scale((c >> 16) & 0xFFu, image_->blue_mask);
                XPutPixel(image_, x, y, pixel);
            }
        }
    }
}

void ImageWriter::put(Display* display, ::Window window, int left, int top, int right, int bottom) {
    if (!image_ || right <= left || bottom <= top)
        return;
    XPutImage(display, window, DefaultGC(display, DefaultScreen(display)), image_, left, top, left,
              top, unsigned(right - left), unsigned(bottom - top));
}

// ---- shared with the popup ----

Display* connection() {
    return backend().display;
}

Window recordOfNative(::Window id) {
    if (!id)
        return nullptr;
    for (Window top : world().topLevel)
        if (top->native && nativeOf(top)->id == id)
            return top;
    return nullptr;
}

void translateEvent(XEvent& event) {
    backend().translate(event);
}

uint32_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

} // namespace x11

NativeSystem* nativeSystem() {
    return &x11::backend();
}

} // namespace kestrune::platform
