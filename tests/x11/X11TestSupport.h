// What the X11 tests share: the test's own connection to the X server the test run started
// (cmake/with-xvfb.sh), a top-level window standing for a host's window, pixels read back with
// XGetImage, real input through XTest, and waits on conditions with deadlines.
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its declarations.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace kestrune::test::x11 {

using Clock = std::chrono::steady_clock;

// Calls `step` until `condition` holds or the deadline passes; answers the condition.
inline bool waitFor(const std::function<bool()>& condition, const std::function<void()>& step,
                    double seconds = 10.0) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline)
            return condition();
        if (step)
            step();
        std::this_thread::yield();
    }
    return true;
}

// The test's (the host's) connection.
class Connection {
public:
    Connection() : display_(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display_)
            XCloseDisplay(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return display_; }
    operator Display*() const { return display_; }

private:
    Display* display_;
};

// A mapped top-level window, placed at (x, y) on the screen (there is no window manager).
inline ::Window createHostWindow(Display* display, int x, int y, int width, int height) {
    int screen = DefaultScreen(display);
    ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y,
                                          unsigned(width), unsigned(height), 0,
                                          BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    XEvent event;
    waitFor([&] { return XCheckTypedWindowEvent(display, window, MapNotify, &event) != 0; },
            nullptr);
    return window;
}

inline std::vector<::Window> childrenOf(Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        out.assign(children, children + count);
        if (children)
            XFree(children);
    }
    return out;
}

// The top-left corner of a window on the screen.
inline void screenPosition(Display* display, ::Window window, int& x, int& y) {
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}

// Pixels of a window area as colour values 0x00BBGGRR, rows top to bottom (empty when the
// window cannot be read).
inline std::vector<uint32_t> grab(Display* display, ::Window window, int left, int top, int width,
                                  int height) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display, window, left, top, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return out;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return uint32_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    out.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            out.push_back(channel(pixel, image->red_mask) |
                          (channel(pixel, image->green_mask) << 8) |
                          (channel(pixel, image->blue_mask) << 16));
        }
    XDestroyImage(image);
    return out;
}

// Real input through the server.
inline void movePointer(Display* display, int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

inline void pressButton(Display* display, unsigned button, bool down) {
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}

inline void typeKey(Display* display, KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

inline void typeText(Display* display, const char* text) {
    for (const char* c = text; *c; ++c)
        typeKey(display, KeySym(static_cast<unsigned char>(*c)));
}

// Errors of the test's connection: a host installs its own handler; the plug-in's errors must
// never reach it.
inline int& hostErrors() {
    static int count = 0;
    return count;
}

inline int countingHandler(Display*, XErrorEvent*) {
    ++hostErrors();
    return 0;
}

// Override-redirect windows mapped on the screen (open popup menus).
inline std::vector<::Window> popupsOn(Display* display) {
    std::vector<::Window> out;
    for (::Window w : childrenOf(display, DefaultRootWindow(display))) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, w, &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            out.push_back(w);
    }
    return out;
}

} // namespace kestrune::test::x11
