// Speed of the editor on the X11 backend (run under an X server, see bench/run-x11.sh): a full
// repaint of the panel shown in a real X11 window (every view drawn, the whole picture sent and
// acknowledged by the server), and an idle call with nothing changed, which must send the server
// nothing (the requests counter counts what it sent).
#include "editor/GatePlugin.h"
#include "graphics/Frame.h"
#include "platform/x11/X11Internal.h"
#include "shell/GuiEditor.h"
#include "shell/PluginEntry.h"
#include "shell/VstInterface.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

namespace pf = kestrune::platform;

intptr_t KESTRUNE_VST_CALL quietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// A plug-in with its editor open in a top-level window of the bench's own connection.
struct OpenEditor {
    Display* host = XOpenDisplay(nullptr);
    ::Window window = 0;
    std::unique_ptr<kestrune::GatePlugin> plugin;
    kestrune::GuiEditor* editor = nullptr;
    ::Window editorWindow = 0;

    bool open() {
        if (!host)
            return false;
        window = XCreateSimpleWindow(host, DefaultRootWindow(host), 10, 10, 340, 190, 0, 0, 0);
        XMapWindow(host, window);
        XSync(host, False);
        // The editor's pictures are resources of this program, as they are of a plug-in library.
        kestrune::moduleInstance = pf::moduleOfAddress(reinterpret_cast<const void*>(&quietHost));
        plugin = std::make_unique<kestrune::GatePlugin>(quietHost);
        editor = dynamic_cast<kestrune::GuiEditor*>(plugin->ownedEditor);
        if (!editor || editor->openIn(reinterpret_cast<void*>(uintptr_t(window))) != 1)
            return false;
        for (int i = 0; i < 60; ++i) // the first paint, and the meter settled
            editor->idleTick();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(host, window, &root, &parent, &children, &count);
        if (count == 1)
            editorWindow = children[0];
        if (children)
            XFree(children);
        XWindowAttributes attributes{};
        return editorWindow != 0 && XGetWindowAttributes(host, editorWindow, &attributes) &&
               attributes.width == 340 && attributes.height == 190;
    }

    ~OpenEditor() {
        if (editor)
            editor->closeEditor();
        plugin.reset();
        if (host) {
            XDestroyWindow(host, window);
            XCloseDisplay(host);
        }
    }
};

void FullRepaint(benchmark::State& state) {
    OpenEditor e;
    if (!e.open()) {
        state.SkipWithError("no X server or the editor did not open");
        return;
    }
    Display* own = pf::x11::connection();
    unsigned long before = NextRequest(own);
    for (auto _ : state) {
        // Outside the measure: the server forgets the window's pixels (an exposure of all of it).
        state.PauseTiming();
        XClearArea(e.host, e.editorWindow, 0, 0, 0, 0, True);
        XSync(e.host, False);
        state.ResumeTiming();
        // Every view drawn, then the exposure handled: the whole picture sent, and synchronised.
        e.editor->drawAll(nullptr);
        e.editor->idleTick();
    }
    // What each repaint sent the server (the picture, and the synchronisation after it).
    state.counters["requests"] =
        benchmark::Counter(double(NextRequest(own) - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);

// The two halves of a full repaint: every view drawn (the picture is then the same, so nothing
// is sent), and the whole picture sent for an exposure.
void DrawWholePanel(benchmark::State& state) {
    OpenEditor e;
    if (!e.open()) {
        state.SkipWithError("no X server or the editor did not open");
        return;
    }
    for (auto _ : state)
        e.editor->drawAll(nullptr);
}
BENCHMARK(DrawWholePanel)->Unit(benchmark::kMicrosecond);

void SendWholePicture(benchmark::State& state) {
    OpenEditor e;
    if (!e.open()) {
        state.SkipWithError("no X server or the editor did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        XClearArea(e.host, e.editorWindow, 0, 0, 0, 0, True);
        XSync(e.host, False);
        state.ResumeTiming();
        e.editor->idleTick();
    }
}
BENCHMARK(SendWholePicture)->Unit(benchmark::kMicrosecond);

void IdleWithNothingChanged(benchmark::State& state) {
    OpenEditor e;
    if (!e.open()) {
        state.SkipWithError("no X server or the editor did not open");
        return;
    }
    Display* own = pf::x11::connection();
    unsigned long before = NextRequest(own);
    for (auto _ : state)
        e.editor->idleTick();
    state.counters["requests"] = double(NextRequest(own) - before);
}
BENCHMARK(IdleWithNothingChanged)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
