// State of the X11 backend, shared by the files of platform/x11/ only.
#pragma once

#include "platform/soft/SoftInternal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace kestrune::platform::x11 {

// Runs our requests with an error handler of ours installed: an error of one of them is counted
// and never reaches the previous handler (Xlib's default one ends the process). Errors of other
// connections in the process still go to the previous handler. On leaving, the requests sent
// meanwhile are synchronised (so that their errors arrive while we listen) and the previous
// handler comes back. Traps nest.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // A request with a reply was just answered: everything before it is processed.
    void answered();
    // Errors counted since the trap was set; synchronises first.
    int errors();

private:
    Display* display_;
    unsigned long firstUnsynced_;
    int errorsBefore_;
};

// Pixels of a record as the server shows them, converted for one visual.
class ImageWriter {
public:
    bool open(Display* display, int width, int height);
    void close();
    bool usable() const { return image_ != nullptr; }
    // Writes colour values (red + 256 green + 65536 blue) of a rectangle into the image.
    void write(const uint32_t* colors, int stride, int left, int top, int right, int bottom);
    void put(Display* display, ::Window window, int left, int top, int right, int bottom);
    int width() const { return width_; }
    int height() const { return height_; }

private:
    XImage* image_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int redShift_ = 16, greenShift_ = 8, blueShift_ = 0;
    bool direct_ = false; // 32 bits per pixel with 8-bit channels: written without XPutPixel
};

// The connection of this library; null while no window is placed in a host's window.
Display* connection();
// The record shown in a native window, or null.
Window recordOfNative(::Window window);
// Turns one event of the connection into messages (or handles it); popups call it for the
// events that are not theirs.
void translateEvent(XEvent& event);
uint32_t monotonicMilliseconds();

// The modal popup menu (X11Popup.cpp): the chosen command, or -1.
intptr_t runPopupMenu(Display* display, Menu menu, uint32_t flags, int x, int y, Window owner);

} // namespace kestrune::platform::x11
