// kestrune-x11-shot: a picture of plug-in editors in real X11 windows. Loads each plug-in
// library given (the deliverables, with their X11 backend), opens its editor in a top-level
// window of its own as a Linux host does (the window's id as the editor's parent), lets the
// editors idle until their windows stop changing, and writes the screen area holding all the
// windows as PNG, read back from the X server with XGetImage. Needs an X server
// (cmake/with-xvfb.sh gives it one).
//
// usage: kestrune-x11-shot OUT.png PLUGIN.so [PLUGIN.so ...]
#include "Snapshot.h"
#include "shell/VstInterface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

intptr_t KESTRUNE_VST_CALL host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::vector<uint32_t> screenPixels(Display* display, int x, int y, int width, int height) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width),
                              unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            unsigned long p = XGetPixel(image, column, row);
            // 8-bit channels (Xvfb's 24-bit visual): red, green, blue from high to low.
            out.push_back(uint32_t(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16)));
        }
    XDestroyImage(image);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrune-x11-shot OUT.png PLUGIN.so [PLUGIN.so ...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "kestrune-x11-shot: no X server (DISPLAY is not set)\n");
        return 1;
    }
    constexpr int margin = 16;
    constexpr int width = 340;
    constexpr int height = 190;
    int screen = DefaultScreen(display);
    XSetWindowBackground(display, DefaultRootWindow(display), 0x3A3F47);
    XClearWindow(display, DefaultRootWindow(display));
    std::vector<AEffect*> effects;
    std::vector<void*> libraries;
    int x = margin;
    for (int i = 2; i < argc; ++i) {
        void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        auto entry =
            library ? reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "main"))
                    : nullptr;
        AEffect* effect = entry ? entry(host) : nullptr;
        if (!effect) {
            std::fprintf(stderr, "kestrune-x11-shot: cannot load %s\n", argv[i]);
            return 1;
        }
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        ::Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), x, margin, width, height, 0,
                                BlackPixel(display, screen), BlackPixel(display, screen));
        XMapWindow(display, window);
        XSync(display, False);
        if (effect->dispatcher(effect, effEditOpen, 0, 0,
                               reinterpret_cast<void*>(uintptr_t(window)), 0.0f) != 1) {
            std::fprintf(stderr, "kestrune-x11-shot: %s refused the window\n", argv[i]);
            return 1;
        }
        effects.push_back(effect);
        libraries.push_back(library);
        x += width + margin;
    }
    int totalWidth = x;
    int totalHeight = height + 2 * margin;
    // Idle until the picture holds still for a while (the meter settles), at most ten seconds.
    std::vector<uint32_t> last;
    int still = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (still < 20 && std::chrono::steady_clock::now() < deadline) {
        for (AEffect* effect : effects)
            effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        XSync(display, False);
        auto now = screenPixels(display, 0, 0, totalWidth, totalHeight);
        still = now == last ? still + 1 : 0;
        last = std::move(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(15)); // a host's idle rate
    }
    bool written = kestrune::snapshot::writePng(argv[1], totalWidth, totalHeight, last);
    for (AEffect* effect : effects) {
        effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    XCloseDisplay(display);
    if (!written) {
        std::fprintf(stderr, "kestrune-x11-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("wrote %s (%d x %d)\n", argv[1], totalWidth, totalHeight);
    return 0;
}
