// The frame in the software window system: its window class, its child window, paint and press
// messages, idle redraws, the edit box colour request, cursors, resizing.
#include "graphics/Bitmap.h"
#include "graphics/Frame.h"
#include "graphics/GraphicsContext.h"
#include "platform/soft/SoftPlatform.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune {
namespace {

namespace pf = platform;
namespace soft = platform::soft;

// A view that fills itself with a colour and counts its presses.
class Patch : public View {
public:
    Patch(const GuiRect& r, GuiColor color) : View(r), color_(color) {}
    // Counts the paint even when there is no context, then lets the base class draw.
    void paint(GraphicsContext* context) override {
        ++paints;
        if (context) {
            context->setBrushColor(color_);
            context->paintRect({bounds.left - 1, bounds.top - 1, bounds.right, bounds.bottom});
        }
        View::paint(context);
    }
    void mouseDown(GraphicsContext* context, GuiPoint& where) override {
        ++presses;
        lastWhere = where;
        // -1 marks a press that came without a context, so it cannot be confused with one where no
        // button was held.
        lastButtons = context ? context->queryMouseButtons() : -1;
    }

    int paints = 0;
    int presses = 0;
    GuiPoint lastWhere;
    int lastButtons = 0;

private:
    GuiColor color_;
};

class SoftFrame : public ::testing::Test {
protected:
    // The host's screen origin (200,100) is what later tests subtract to get window coordinates.
    void SetUp() override {
        soft::resetWorld();
        testing::useTestModule();
        host = soft::createHostWindow({200, 100, 300, 180});
    }
    void TearDown() override { soft::resetWorld(); }

    pf::Window host = nullptr;
};

// Frames share one window class named from the module instance. classUseCount counts the frames
// using it, each window's user data points back to its Frame, and the class is unregistered only
// when the count drops to zero.
TEST_F(SoftFrame, ClassIsRegisteredOnceAndUnregisteredWithTheLastFrame) {
    auto first = std::make_unique<Frame>(GuiRect{0, 0, 60, 40}, host, nullptr);
    ASSERT_NE(first->window, nullptr);
    char expected[windowClassNameCapacity];
    formatWindowClassName(moduleInstance, expected, sizeof expected);
    char name[32];
    pf::windowClassName(first->window, name, sizeof name);
    EXPECT_STREQ(name, expected);
    EXPECT_EQ(reinterpret_cast<Frame*>(pf::windowUserData(first->window)), first.get());
    auto second = std::make_unique<Frame>(GuiRect{0, 0, 60, 40}, host, nullptr);
    EXPECT_EQ(Frame::classUseCount, 2);
    first.reset();
    // With one frame still alive, a window of that class can still be created.
    pf::Window other = pf::createWindow(0, expected, "", pf::styleChild, 0, 0, 1, 1, host,
                                        static_cast<pf::Module>(moduleInstance));
    EXPECT_NE(other, nullptr) << "the class stays while a frame uses it";
    pf::destroyWindow(other);
    second.reset();
    EXPECT_EQ(Frame::classUseCount, 0);
    pf::WindowClassDescription probe{};
    probe.name = expected;
    probe.module = static_cast<pf::Module>(moduleInstance);
    probe.procedure = pf::defaultWindowProcedure;
    // Registration can only succeed again if the last frame unregistered the class. The probe
    // removes its own registration afterwards.
    EXPECT_TRUE(pf::registerWindowClass(probe)) << "the last frame unregistered its class";
    pf::unregisterWindowClass(expected, probe.module);
}

TEST_F(SoftFrame, PaintMessageDrawsTheBackgroundAndTheViews) {
    Frame frame({0, 0, 60, 40}, host, nullptr);
    Bitmap* panel = new Bitmap(testing::panelId);
    frame.setBackground(panel);
    panel->release();
    // setBackground takes a reference of its own, so the test's release leaves exactly one.
    EXPECT_EQ(panel->referenceCount, 1) << "the frame holds its own reference";
    auto* patch = new Patch({30, 20, 40, 30}, colorRed);
    frame.addView(patch);
    // Pumping delivers the first paint, which clears awaitingFirstPaint.
    soft::pumpMessages();
    EXPECT_FALSE(frame.awaitingFirstPaint);
    EXPECT_EQ(soft::windowPixel(frame.window, 15, 15), pf::colorValue(0, 153, 0))
        << soft::writeWindowPng(frame.window, testing::evidencePath("frame-paint"));
    EXPECT_EQ(soft::windowPixel(frame.window, 35, 25), colorRed.platformValue());
    EXPECT_EQ(soft::windowPixel(frame.window, 0, 0), pf::colorValue(51, 51, 51));
}

TEST_F(SoftFrame, PressesReachTheViewUnderTheCursorWithButtonsAndPosition) {
    Frame frame({0, 0, 60, 40}, host, nullptr);
    auto* patch = new Patch({10, 10, 30, 30}, colorRed);
    frame.addView(patch);
    // Screen (212,115) minus the host origin gives window (12,15), inside the patch's 10..30
    // square. The software left button and shift key map to mouseLeft and keyShift.
    soft::setInput({{200 + 12, 100 + 15}, soft::leftButton | soft::shiftKey});
    soft::pumpMessages();
    ASSERT_EQ(patch->presses, 1);
    EXPECT_EQ(patch->lastWhere.h, 12);
    EXPECT_EQ(patch->lastWhere.v, 15);
    EXPECT_EQ(patch->lastButtons, mouseLeft | keyShift);
}

// Idle redraws are held back until the window has had its first paint, and after that only views
// marked for repaint are drawn.
TEST_F(SoftFrame, IdleRedrawsWaitForTheFirstPaintThenDrawMarkedViews) {
    Frame frame({0, 0, 60, 40}, host, nullptr);
    auto* patch = new Patch({10, 10, 30, 30}, colorRed);
    frame.addView(patch);
    patch->markForRepaint(true);
    frame.updateDirtyViews();
    EXPECT_EQ(patch->paints, 0);
    soft::pumpMessages(); // the first paint
    int afterPaint = patch->paints;
    frame.updateDirtyViews();
    EXPECT_EQ(patch->paints, afterPaint) << "nothing marked";
    patch->markForRepaint(true);
    frame.updateDirtyViews();
    EXPECT_EQ(patch->paints, afterPaint + 1);
}

// Redrawing a view that belongs to the frame draws just that view. A view that is not in the list
// triggers a redraw of the whole frame, and that view itself is not drawn.
TEST_F(SoftFrame, RedrawViewDrawsOneViewOrTheWholeFrame) {
    Frame frame({0, 0, 60, 40}, host, nullptr);
    auto* a = new Patch({0, 0, 10, 10}, colorRed);
    auto* b = new Patch({20, 0, 30, 10}, colorRed);
    frame.addView(a);
    frame.addView(b);
    frame.redrawView(a);
    EXPECT_EQ(a->paints, 1);
    EXPECT_EQ(b->paints, 0);
    Patch stranger({0, 0, 1, 1}, colorRed);
    frame.redrawView(&stranger);
    EXPECT_EQ(stranger.paints, 0);
    EXPECT_EQ(b->paints, 1) << "a view not in the list redraws the whole frame";
}

// Destroying the host takes the frame's child window with it. The frame then records that its
// window is closed and forgets its parent, so idle drawing and resizing have nothing to act on.
TEST_F(SoftFrame, AfterTheHostDestroysTheWindowIdleDrawsNothingAndResizeFails) {
    Frame frame({0, 0, 60, 40}, host, nullptr);
    auto* patch = new Patch({0, 0, 10, 10}, colorRed);
    frame.addView(patch);
    soft::pumpMessages();
    pf::destroyWindow(host);
    EXPECT_FALSE(frame.windowOpen);
    EXPECT_EQ(frame.parentWindow, nullptr);
    int paints = patch->paints;
    patch->markForRepaint(true);
    frame.updateDirtyViews();
    EXPECT_EQ(patch->paints, paints);
    EXPECT_FALSE(frame.resizeTo(100, 100));
}

// The arrow set before the frame exists is the cursor the frame saves and restores when it is
// destroyed. Shapes 2 and 1 map to west-east sizing and wait, and an unknown shape is ignored.
TEST_F(SoftFrame, CursorShapesAndTheSavedCursorComeBack) {
    pf::setCursor(pf::systemCursor(pf::cursorArrow));
    {
        Frame frame({0, 0, 60, 40}, host, nullptr);
        frame.setCursorShape(2);
        EXPECT_EQ(soft::currentCursorId(), pf::cursorSizeWestEast);
        frame.setCursorShape(99);
        EXPECT_EQ(soft::currentCursorId(), pf::cursorSizeWestEast)
            << "unknown shapes change nothing";
        frame.setCursorShape(1);
        EXPECT_EQ(soft::currentCursorId(), pf::cursorWait);
    }
    EXPECT_EQ(soft::currentCursorId(), pf::cursorArrow);
}

TEST_F(SoftFrame, EditBoxAsksTheFrameForTheFocusFieldsColours) {
    // Static so the capture-free callback can reach it, and reset because a static keeps its value
    // across runs. The frame creates the brush and stores it in this slot, and the test deletes it
    // once the frame is gone.
    static pf::DrawObject fieldBrush = nullptr;
    fieldBrush = nullptr;
    editBoxColorsOf = [](View*, EditBoxColors& out) {
        out.text = colorRed;
        out.background = colorGrey;
        out.brushSlot = &fieldBrush;
        return true;
    };
    {
        Frame frame({0, 0, 60, 40}, host, nullptr);
        View field({5, 5, 45, 20});
        frame.moveFocusTo(&field);
        // Pumping messages makes this edit child ask its parent frame for colours. The frame
        // answers with the focused field's colours from editBoxColorsOf, giving a grey background
        // and red text.
        pf::Window edit = pf::createWindow(0, "EDIT", "12.5", pf::styleChild | pf::styleVisible, 5,
                                           5, 41, 16, frame.window, nullptr);
        soft::pumpMessages();
        ASSERT_NE(fieldBrush, nullptr);
        EXPECT_EQ(soft::windowPixel(edit, 1, 1), colorGrey.platformValue());
        bool redInk = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 41; ++x)
                redInk |= soft::windowPixel(edit, x, y) == colorRed.platformValue();
        EXPECT_TRUE(redInk) << soft::writeWindowPng(edit, testing::evidencePath("edit-colours"));
        pf::destroyWindow(edit);
        frame.moveFocusTo(nullptr);
    }
    pf::deleteObject(fieldBrush);
    // Cleared so the hook does not reach later tests.
    editBoxColorsOf = nullptr;
}

// The 66x46 wrapper leaves a 6-pixel margin around the 60x40 frame. Growing the frame to 80x50
// grows the wrapper to 86 wide, and asking for the unchanged size returns false.
TEST_F(SoftFrame, ResizeWithoutTheHostsHelpGrowsTheCloseWrappers) {
    pf::Window wrapper = pf::createWindow(0, "SoftHost", "", pf::styleChild | pf::styleVisible, 0,
                                          0, 66, 46, host, nullptr);
    Frame frame({0, 0, 60, 40}, wrapper, nullptr);
    EXPECT_TRUE(frame.resizeTo(80, 50));
    EXPECT_EQ(frame.bounds.right, 80);
    EXPECT_EQ(frame.bounds.bottom, 50);
    pf::Rect r{};
    pf::windowRect(frame.window, r);
    EXPECT_EQ(r.right - r.left, 80);
    pf::windowRect(wrapper, r);
    EXPECT_EQ(r.right - r.left, 86) << "the wrapper keeps its margin around the frame";
    EXPECT_FALSE(frame.resizeTo(80, 50)) << "the same size again";
}

// The outer host is the window found and reported, not the immediate wrapper, and its position
// comes back as its screen origin (200,100).
TEST_F(SoftFrame, HostWindowIsTheOutermostCloseWrapper) {
    pf::Window wrapper = pf::createWindow(0, "SoftHost", "", pf::styleChild | pf::styleVisible, 0,
                                          0, 70, 50, host, nullptr);
    Frame frame({0, 0, 60, 40}, wrapper, nullptr);
    EXPECT_EQ(frame.findHostWindow(), host) << "host is within 60 pixels and has no parent";
    int x = -1;
    int y = -1;
    EXPECT_TRUE(frame.hostWindowPosition(x, y));
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 100);
}

} // namespace
} // namespace kestrune
