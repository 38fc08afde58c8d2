// The deliverable plug-ins' editors in real X11 windows, as a Linux host runs them: the host's
// top-level window id as the editor's parent, editor-idle calls, real input through the server
// (XTest), pixels read back with XGetImage and compared with the golden pictures and with the
// test builds drawn on the software window system.
#include "Snapshot.h"
#include "tests/host/PluginLibrary.h"
#include "tests/host/RecordingHost.h"
#include "tests/x11/X11TestSupport.h"

#include <dirent.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace kestrune::test {
namespace {

using namespace x11;
using testhost::dispatch;
using testhost::PluginLibrary;
using testhost::RecordingHost;

// The editor's fixed size in pixels; the golden pictures, the size hints checked on opening and
// every grab use it, so a panel of another size fails before any pixel is compared.
constexpr int kWidth = 340;
constexpr int kHeight = 190;

// A half-open rectangle of the panel: left and top are inside it, right and bottom are not, which
// is how cut walks it.
struct Area {
    int left, top, right, bottom;
};
constexpr Area kWholePanel{0, 0, kWidth, kHeight};
// Each area must lie inside kWholePanel, or cut reads past the end of a full picture;
// kLowPassReadout ends at 339, just inside the width of 340.
constexpr Area kReleaseReadout{170, 55, 220, 65};
constexpr Area kReleaseKnob{180, 70, 210, 100};
constexpr Area kLowPassFader{158, 145, 288, 155};
constexpr Area kLowPassReadout{289, 144, 339, 154};

// The deliverable builds are loaded from KESTRUNE_PLUGIN_DIR. The reference pictures come from
// PluginLibrary::builtPlugin, the test build, so a comparison between the two shows whether both
// builds draw alike.
std::string deliverable(const std::string& name) {
    return std::string(KESTRUNE_PLUGIN_DIR) + "/" + name + ".so";
}

// Copies an area out of a row-major picture of the given width, keeping only the low 24 bits of
// each pixel so that the top byte never takes part in a comparison. An empty picture (no editor
// window) gives an empty vector, which never equals the cut of a real panel, so callers keep
// waiting instead of reading out of range. Example: kReleaseReadout in a picture 340 wide gives 50
// x 10 = 500 values, starting at index 55 * 340 + 170 = 18870.
std::vector<uint32_t> cut(const std::vector<uint32_t>& pixels, int width, Area area) {
    std::vector<uint32_t> out;
    if (pixels.empty())
        return out;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            out.push_back(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF);
    return out;
}

// The test build of the plug-in drawn on the software window system in a given state.
std::vector<uint32_t> reference(const std::string& plugin, snapshot::Request request) {
    // The path is always overwritten here, so callers fill in only the state they want, such as
    // params.
    request.pluginPath = PluginLibrary::builtPlugin(plugin);
    snapshot::Result picture = snapshot::take(request);
    EXPECT_TRUE(picture.ok) << picture.error;
    return picture.pixels;
}

std::vector<uint32_t> golden(const std::string& plugin) {
    // Only Kestrune_ST uses the stereo picture; any other name, Kestrune_mono included, gets the
    // mono one.
    std::string name = plugin == "Kestrune_ST" ? "init-stereo" : "init-mono";
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(snapshot::readPng(std::string(KESTRUNE_SOURCE_DIR) + "/tests/editor/golden/" +
                                      name + ".png",
                                  width, height, pixels));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // Masked the same way as cut, so the golden picture and the grabbed pixels compare on the same
    // 24 bits.
    for (uint32_t& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

// Counts the entries of /proc/self/fd, which also lists "." and ".." and the descriptor opendir
// holds while reading. The result is only compared with another count taken the same way, so these
// extra entries cancel out.
int openDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

// One loaded deliverable with its effect, and the host's window it shows its editor in.
class HostedEditor {
public:
    // If the library fails to load, the effect stays null and no host window is made; tests check
    // effect() first and print loadError(). If the library loads but create fails, a window is
    // still made.
    HostedEditor(Display* display, const std::string& plugin, int x, int y)
        : display_(display), library_(deliverable(plugin)) {
        if (!library_.loaded())
            return;
        effect_ = library_.create(RecordingHost::callback);
        if (effect_)
            testhost::startEffect(effect_);
        window_ = createHostWindow(display, x, y, kWidth, kHeight);
    }
    // The editor is closed before the effect. The host window is destroyed only if the test has
    // not already destroyed it, because destroying a dead id would raise a BadWindow error on this
    // connection.
    ~HostedEditor() {
        if (effect_) {
            dispatch(effect_, effEditClose);
            dispatch(effect_, effClose);
        }
        if (window_ && !windowGone_)
            XDestroyWindow(display_, window_);
        // The sync makes the server handle the destroy before the next instance or check runs.
        XSync(display_, False);
    }
    HostedEditor(const HostedEditor&) = delete;
    HostedEditor& operator=(const HostedEditor&) = delete;

    AEffect* effect() const { return effect_; }
    ::Window window() const { return window_; }
    std::string loadError() const { return library_.error(); }

    // The host window's id is passed as the parent pointer, as a Linux host does; only a return of
    // exactly 1 counts as opened.
    bool open() {
        return dispatch(effect_, effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window_))) ==
               1;
    }
    void close() { dispatch(effect_, effEditClose); }
    void idle() { dispatch(effect_, effEditIdle); }
    void destroyHostWindow() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        // Recorded so that the destructor does not destroy the window a second time.
        windowGone_ = true;
    }

    // The editor's window: the host window's only child.
    ::Window editorWindow() const {
        // Gives 0 when the editor is not open or the host window has more than one child; pixels()
        // then gives an empty picture.
        auto children = childrenOf(display_, window_);
        return children.size() == 1 ? children.front() : 0;
    }
    std::vector<uint32_t> pixels() const {
        ::Window editor = editorWindow();
        return editor ? grab(display_, editor, 0, 0, kWidth, kHeight) : std::vector<uint32_t>{};
    }
    // Idles until the editor shows `expected` in an area.
    bool idleUntilShown(const std::vector<uint32_t>& expected, Area area = kWholePanel) {
        // Idles between comparisons until the area matches. Both sides go through cut, so a
        // missing editor window never matches.
        return waitFor([&] { return cut(pixels(), kWidth, area) == cut(expected, kWidth, area); },
                       [&] { idle(); });
    }
    // Where a point of the editor is on the screen.
    void screenPoint(int x, int y, int& sx, int& sy) const {
        // Measured from the editor's window, so x and y are in the panel's own coordinates.
        screenPosition(display_, editorWindow(), sx, sy);
        sx += x;
        sy += y;
    }

private:
    Display* display_;
    PluginLibrary library_;
    AEffect* effect_ = nullptr;
    ::Window window_ = 0;
    bool windowGone_ = false;
};

// Parameterised by plug-in name, so each test runs once for each deliverable listed in the
// instantiation.
class X11Editor : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_NE(display.get(), nullptr) << "no X server (DISPLAY is not set)";
        // The count is reset for each test, so errors left by one test cannot fail the next one;
        // the previous handler is put back in TearDown.
        hostErrors() = 0;
        previousHandler = XSetErrorHandler(countingHandler);
    }
    void TearDown() override {
        // The sync makes the server answer every request sent so far, so their errors are counted
        // before the check.
        XSync(display, False);
        EXPECT_EQ(hostErrors(), 0) << "errors of the plug-in's requests reached the host";
        XSetErrorHandler(previousHandler);
    }

    Connection display;
    RecordingHost host;
    int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
};

TEST_P(X11Editor, OpensInTheHostWindowAsTheGoldenInitPanel) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    ASSERT_TRUE(editor.open());
    ::Window child = editor.editorWindow();
    ASSERT_NE(child, 0u);

    // What embedding hosts read: _XEMBED_INFO (version 0, mapped) and a fixed size.
    Atom xembed = XInternAtom(display, "_XEMBED_INFO", False);
    // Reads two 32-bit items of _XEMBED_INFO; the test expects version 0 and flags 1, the mapped
    // flag.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, child, xembed, 0, 2, False, AnyPropertyType, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(format, 32);
    EXPECT_EQ(reinterpret_cast<long*>(data)[0], 0);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1], 1);
    XFree(data);
    // Minimum and maximum are both the panel size, so an embedding host is told the editor cannot
    // be resized.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, child, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, kWidth);
    EXPECT_EQ(hints.max_width, kWidth);
    EXPECT_EQ(hints.min_height, kHeight);
    EXPECT_EQ(hints.max_height, kHeight);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, child, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    const auto expected = golden(GetParam());
    EXPECT_TRUE(editor.idleUntilShown(expected))
        << "the X11 window never showed the golden init panel";
}

TEST_P(X11Editor, DraggingTheReleaseKnobAutomatesParameterThreeWithRealInput) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    ASSERT_TRUE(editor.open());
    ASSERT_TRUE(editor.idleUntilShown(golden(GetParam())));
    AEffect* effect = editor.effect();
    // Taken after the golden panel is shown; host.clear drops the calls made while opening, so
    // only the drag's calls are checked below.
    const float before = effect->getParameter(effect, 3);
    host.clear();

    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    // The drag starts at 195,85, inside kReleaseKnob, and moves in six equal steps of about 5
    // pixels right and 4 up to 225,60, outside the knob.
    editor.screenPoint(195, 85, fromX, fromY);
    editor.screenPoint(225, 60, toX, toY);
    // The knob follows the mouse inside the idle call that handles the press, polling the pointer
    // until the button comes up: the moves and the release come from another connection meanwhile.
    std::atomic<bool> inputDone{false};
    // The input thread moves only after begin-edit is seen, so the moves reach the server after
    // the press is handled, and it releases only after an automation. A nullptr step makes waitFor
    // just poll.
    std::atomic<bool> sawBegin{false};
    std::atomic<bool> sawAutomation{false};
    std::thread input([&] {
        Connection mouse;
        movePointer(mouse, fromX, fromY);
        pressButton(mouse, 1, true);
        sawBegin = waitFor([&] { return !host.callsWith(audioMasterBeginEdit).empty(); }, nullptr);
        for (int step = 1; step <= 6; ++step)
            movePointer(mouse, fromX + (toX - fromX) * step / 6, fromY + (toY - fromY) * step / 6);
        sawAutomation =
            waitFor([&] { return !host.callsWith(audioMasterAutomate).empty(); }, nullptr);
        pressButton(mouse, 1, false);
        inputDone = true;
    });
    // This thread keeps idling, since the press is handled inside an idle call, until the input
    // thread is done and end-edit has arrived.
    waitFor([&] { return inputDone && !host.callsWith(audioMasterEndEdit).empty(); },
            [&] { editor.idle(); });
    input.join();
    EXPECT_TRUE(sawBegin);
    EXPECT_TRUE(sawAutomation);

    const float after = effect->getParameter(effect, 3);
    EXPECT_NE(after, before);
    std::vector<int32_t> bracket;
    float automated = -1.0f;
    // Every edit call must name parameter 3, with begin-edit first, an automation second and
    // end-edit last. automated keeps the last automation's value, which must equal the value the
    // effect ends on.
    for (const auto& call : host.calls()) {
        if (call.opcode == audioMasterBeginEdit || call.opcode == audioMasterEndEdit ||
            call.opcode == audioMasterAutomate) {
            EXPECT_EQ(call.index, 3);
            bracket.push_back(call.opcode);
            if (call.opcode == audioMasterAutomate)
                automated = call.opt;
        }
    }
    ASSERT_GE(bracket.size(), 3u);
    EXPECT_EQ(bracket.front(), audioMasterBeginEdit);
    EXPECT_EQ(bracket[1], audioMasterAutomate);
    EXPECT_EQ(bracket.back(), audioMasterEndEdit);
    EXPECT_EQ(automated, after);

    // The next idle shows the knob and its readout as the software system draws that value.
    editor.idle();
    const auto shown = editor.pixels();
    // The test build drawn with parameter 3 at the same value; only the readout and the knob are
    // compared, since the rest of the panel is not under test.
    snapshot::Request same;
    same.params = {{3, after}};
    const auto expected = reference(GetParam(), same);
    EXPECT_EQ(cut(shown, kWidth, kReleaseReadout), cut(expected, kWidth, kReleaseReadout));
    EXPECT_EQ(cut(shown, kWidth, kReleaseKnob), cut(expected, kWidth, kReleaseKnob));
}

TEST_P(X11Editor, AKeyListenClickSetsParameterSix) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    ASSERT_TRUE(editor.open());
    ASSERT_TRUE(editor.idleUntilShown(golden(GetParam())));
    AEffect* effect = editor.effect();
    int x = 0, y = 0;
    // The click goes through the test's own connection; the wait idles the editor until parameter
    // 6 reads 1 and then checks that the last automation carried that index and value.
    editor.screenPoint(31, 153, x, y);
    movePointer(display, x, y);
    pressButton(display, 1, true);
    pressButton(display, 1, false);
    EXPECT_TRUE(
        waitFor([&] { return effect->getParameter(effect, 6) == 1.0f; }, [&] { editor.idle(); }));
    const auto automations = host.callsWith(audioMasterAutomate);
    ASSERT_FALSE(automations.empty());
    EXPECT_EQ(automations.back().index, 6);
    EXPECT_EQ(automations.back().opt, 1.0f);
}

TEST_P(X11Editor, AHostChangeMovesTheFaderAtTheNextIdle) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    ASSERT_TRUE(editor.open());
    ASSERT_TRUE(editor.idleUntilShown(golden(GetParam())));
    AEffect* effect = editor.effect();
    const auto before = cut(editor.pixels(), kWidth, kLowPassFader);
    // setParameter alone must not draw: the fader area stays as it was until the idle, and after
    // it matches the test build drawn at 0.3.
    effect->setParameter(effect, 7, 0.3f);
    EXPECT_EQ(cut(editor.pixels(), kWidth, kLowPassFader), before) << "drawn before the idle";
    editor.idle();
    const auto shown = editor.pixels();
    snapshot::Request at03;
    at03.params = {{7, 0.3f}};
    const auto expected = reference(GetParam(), at03);
    EXPECT_EQ(cut(shown, kWidth, kLowPassFader), cut(expected, kWidth, kLowPassFader));
    EXPECT_EQ(cut(shown, kWidth, kLowPassReadout), cut(expected, kWidth, kLowPassReadout));
}

TEST_P(X11Editor, KeysTypedIntoTheClickedEditorStepItsControlsAsTheHostsKeysDo) {
    // What the host's key request does: the parameter and value it automates.
    HostedEditor reference(display, GetParam(), 420, 40);
    ASSERT_NE(reference.effect(), nullptr) << reference.loadError();
    ASSERT_TRUE(reference.open());
    host.clear();
    dispatch(reference.effect(), effEditKeyDown, 0, VKEY_UP);
    const auto expected = host.callsWith(audioMasterAutomate);
    ASSERT_FALSE(expected.empty());

    // The same key typed into the editor after a click on its background (which takes the focus).
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_TRUE(editor.open());
    ASSERT_TRUE(editor.idleUntilShown(golden(GetParam())));
    int x = 0, y = 0;
    // 4,4 is a point on the background. Waiting until the X input focus is the editor's window
    // makes sure the click took the focus before the key is typed.
    editor.screenPoint(4, 4, x, y);
    movePointer(display, x, y);
    pressButton(display, 1, true);
    pressButton(display, 1, false);
    ASSERT_TRUE(waitFor(
        [&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            return focus == editor.editorWindow();
        },
        [&] { editor.idle(); }));
    // Cleared so that only the typed key's automations are counted.
    host.clear();
    typeKey(display, XK_Up);
    ASSERT_TRUE(waitFor([&] { return !host.callsWith(audioMasterAutomate).empty(); },
                        [&] { editor.idle(); }));
    const auto automated = host.callsWith(audioMasterAutomate);
    EXPECT_EQ(automated.front().index, expected.front().index);
    EXPECT_EQ(automated.front().opt, expected.front().opt);
}

TEST_P(X11Editor, AHostThatDestroysItsWindowFirstDoesNotEndTheProcess) {
    // Before the editor ever idled (its id is dead when it closes), and after it saw the window go.
    for (bool idleBetween : {false, true}) {
        HostedEditor editor(display, GetParam(), 60, 40);
        ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
        ASSERT_TRUE(editor.open());
        editor.idle();
        editor.destroyHostWindow();
        if (idleBetween)
            for (int i = 0; i < 3; ++i)
                editor.idle();
        editor.close();
        // Opened again in a fresh window, it works.
        HostedEditor again(display, GetParam(), 80, 60);
        ASSERT_TRUE(again.open());
        EXPECT_TRUE(again.idleUntilShown(golden(GetParam())));
    }
}

TEST_P(X11Editor, ANonWindowParentIsRefused) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    AEffect* effect = editor.effect();
    // Three parents that are not windows: null, a fixed made-up value and an address in this
    // process. Each must be refused with 0, and the idle and close that follow must do no harm; a
    // real window must still open afterwards.
    for (uintptr_t parent : {uintptr_t(0), uintptr_t(0x1FFFFFF0u), uintptr_t(&editor)}) {
        EXPECT_EQ(dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0)
            << std::hex << parent;
        dispatch(effect, effEditIdle);
        dispatch(effect, effEditClose);
    }
    EXPECT_TRUE(editor.open());
}

TEST_P(X11Editor, OpenAndCloseCyclesLeaveNothingBehind) {
    HostedEditor editor(display, GetParam(), 60, 40);
    ASSERT_NE(editor.effect(), nullptr) << editor.loadError();
    // Both baselines are taken after loading but before any editor opens, so the final checks show
    // whether 200 cycles left extra descriptors or top-level windows behind.
    const int descriptors = openDescriptors();
    const auto topLevel = childrenOf(display, DefaultRootWindow(display.get())).size();
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_TRUE(editor.open()) << cycle;
        editor.idle();
        // Each open must make exactly one child, and each close must remove it once the sync has
        // run.
        ASSERT_EQ(childrenOf(display, editor.window()).size(), 1u) << cycle;
        editor.close();
        XSync(display, False);
        ASSERT_EQ(childrenOf(display, editor.window()).size(), 0u) << cycle;
    }
    // No window anywhere, and the library's connection closed with its last editor.
    EXPECT_EQ(childrenOf(display, DefaultRootWindow(display.get())).size(), topLevel);
    EXPECT_EQ(openDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, X11Editor,
                         ::testing::Values("Kestrune_ST", "Kestrune_mono"));

// Both libraries are loaded in one process with both editors open at the same time; their whole
// panels are compared, each against its own golden picture.
TEST(X11Editors, BothPluginsShowTheirEditorsInOneProcessAtOnce) {
    Connection display;
    ASSERT_NE(display.get(), nullptr);
    RecordingHost host;
    HostedEditor stereo(display, "Kestrune_ST", 20, 20);
    HostedEditor mono(display, "Kestrune_mono", 400, 20);
    ASSERT_NE(stereo.effect(), nullptr) << stereo.loadError();
    ASSERT_NE(mono.effect(), nullptr) << mono.loadError();
    ASSERT_TRUE(stereo.open());
    ASSERT_TRUE(mono.open());
    const auto stereoPanel = golden("Kestrune_ST");
    const auto monoPanel = golden("Kestrune_mono");
    EXPECT_TRUE(
        waitFor([&] { return stereo.pixels() == stereoPanel && mono.pixels() == monoPanel; },
                [&] {
                    stereo.idle();
                    mono.idle();
                }));
    // One closes; the other goes on drawing.
    stereo.close();
    mono.effect()->setParameter(mono.effect(), 7, 0.3f);
    snapshot::Request at03;
    at03.params = {{7, 0.3f}};
    EXPECT_TRUE(mono.idleUntilShown(reference("Kestrune_mono", at03), kLowPassFader));
}

} // namespace
} // namespace kestrune::test
