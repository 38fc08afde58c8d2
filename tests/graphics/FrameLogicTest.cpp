// The frame's view list and event dispatch, on a frame without a window (both backends).
#include "graphics/Frame.h"
#include "shell/VstInterface.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

// A view that records what reaches it.
class Recorder : public View {
public:
    // keyAnswer_ is returned by both key handlers, where -1 lets the key pass on; takesDrops_ is
    // the answer to a drop.
    Recorder(const GuiRect& r, std::vector<std::string>* log, std::string name,
             int32_t keyAnswer = -1, bool takesDrops = false)
        : View(r), log_(log), name_(std::move(name)), keyAnswer_(keyAnswer),
          takesDrops_(takesDrops) {}
    void mouseDown(GraphicsContext*, GuiPoint&) override { log_->push_back(name_ + ":down"); }
    int32_t handleKeyPress(VstKeyCode&) override {
        log_->push_back(name_ + ":key");
        return keyAnswer_;
    }
    int32_t handleKeyRelease(VstKeyCode&) override {
        log_->push_back(name_ + ":release");
        return keyAnswer_;
    }
    bool handleDrop(void**, int, int, GuiPoint&) override {
        log_->push_back(name_ + ":drop");
        return takesDrops_;
    }
    void focusLost(GraphicsContext*) override { log_->push_back(name_ + ":focusLost"); }
    bool attachedTo(View*) override {
        log_->push_back(name_ + ":attached");
        return true;
    }
    bool detachedFrom(View*) override {
        log_->push_back(name_ + ":detached");
        return true;
    }
    void paint(GraphicsContext* context) override {
        log_->push_back(name_ + ":paint");
        // Logs first and then does the base painting, so the log shows each paint that reaches the
        // view.
        View::paint(context);
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    int32_t keyAnswer_;
    bool takesDrops_;
};

class FrameLogic : public ::testing::Test {
protected:
    void SetUp() override { testing::useTestModule(); }

    std::vector<std::string> log; // outlives the frame, whose views write to it when it goes
    // With both pointers null the frame gets no window, as the first test checks.
    Frame frame{{0, 0, 100, 80}, nullptr, nullptr};
};

TEST_F(FrameLogic, WithoutAParentThereIsNoWindowAndNothingIsDrawn) {
    EXPECT_EQ(frame.window, nullptr);
    EXPECT_FALSE(frame.dropRegistered);
    auto* view = new Recorder({0, 0, 10, 10}, &log, "a");
    frame.addView(view);
    // The first paint clears the wait for a first paint. After that, a dirty view must still draw
    // nothing, because with no window neither the update nor the redraw has anything to paint
    // into.
    view->markForRepaint(true);
    frame.paint(nullptr); // the first paint
    log.clear();
    view->markForRepaint(true);
    frame.updateDirtyViews();
    frame.redrawView(nullptr);
    EXPECT_TRUE(log.empty());
    // Turning drops on needs a window and fails; turning them off succeeds.
    EXPECT_FALSE(frame.enableDropTarget(true));
    EXPECT_TRUE(frame.enableDropTarget(false)) << "nothing to do when drops are off";
}

TEST_F(FrameLogic, AddedViewsAreAttachedAndTheTwentyFirstGrowsTheList) {
    for (int i = 0; i < 21; ++i) {
        EXPECT_TRUE(frame.addView(new View({i, 0, i + 1, 1})));
        // The list starts at 20 slots and doubles to 40 when the twenty-first view arrives.
        EXPECT_EQ(frame.viewCapacity, i < 20 ? 20 : 40);
    }
    EXPECT_EQ(frame.viewCount(), 21);
    EXPECT_EQ(frame.viewAt(0)->frame, &frame);
    // The frame takes over the reference that new created, so the test never releases views it
    // added this way.
    EXPECT_EQ(frame.viewAt(0)->countReferences(), 1) << "the frame keeps the creator's reference";
    // viewAt answers null for -1 and for the index equal to the count.
    EXPECT_EQ(frame.viewAt(-1), nullptr);
    EXPECT_EQ(frame.viewAt(21), nullptr);
    EXPECT_NE(frame.viewAt(20), nullptr);
    EXPECT_FALSE(frame.addView(nullptr));
}

TEST_F(FrameLogic, RemovingAViewClosesTheGapAndAnUnknownViewChangesNothing) {
    auto* a = new Recorder({0, 0, 1, 1}, &log, "a");
    auto* b = new Recorder({0, 0, 1, 1}, &log, "b");
    frame.addView(a);
    frame.addView(b);
    View stranger({0, 0, 1, 1});
    // Removing a view that is not in the list still answers true and leaves the count unchanged.
    EXPECT_TRUE(frame.removeView(&stranger, true));
    EXPECT_EQ(frame.viewCount(), 2);
    // With false the view is detached but the test still owns it, hence the release at the end.
    EXPECT_TRUE(frame.removeView(a, false));
    EXPECT_EQ(frame.viewCount(), 1);
    EXPECT_EQ(frame.viewAt(0), b);
    EXPECT_FALSE(frame.containsView(a));
    EXPECT_EQ(log, (std::vector<std::string>{"a:attached", "b:attached", "a:detached"}));
    a->release();
}

// A view that goes while it holds the focus or the modal place takes them with it: a key
// afterwards must not reach it (a use-after-free when it was released).
TEST_F(FrameLogic, RemovingTheFocusOrModalViewClearsIt) {
    // Both ways of removing views are checked: one at a time and all at once.
    for (bool all : {false, true}) {
        auto* knob = new Recorder({0, 0, 10, 10}, &log, "knob");
        auto* dialog = new Recorder({0, 0, 50, 50}, &log, "dialog");
        frame.addView(knob);
        frame.addView(dialog);
        frame.moveFocusTo(knob);
        ASSERT_TRUE(frame.setModalView(dialog));
        if (all) {
            EXPECT_TRUE(frame.removeAllViews(true));
        } else {
            EXPECT_TRUE(frame.removeView(knob, true));
            EXPECT_TRUE(frame.removeView(dialog, true));
        }
        EXPECT_EQ(frame.focusView, nullptr) << all;
        EXPECT_EQ(frame.modalView, nullptr) << all;
        log.clear();
        VstKeyCode key{0, 0, 0};
        // With no views left, a key press goes unanswered (-1) and the mouse press reaches
        // nothing, so the log stays empty.
        EXPECT_EQ(frame.handleKeyPress(key), -1);
        GuiPoint where{5, 5};
        frame.mouseDown(nullptr, where);
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(frame.hasDirtyViews() == frame.needsRepaint());
    }
}

TEST_F(FrameLogic, PressesGoToTheTopmostViewUnderThePoint) {
    // Views added later lie on top of earlier ones.
    frame.addView(new Recorder({0, 0, 50, 50}, &log, "under"));
    frame.addView(new Recorder({20, 20, 60, 60}, &log, "over"));
    auto* off = new Recorder({0, 0, 100, 80}, &log, "off");
    off->enableMouse(false);
    // off covers the whole frame but has its mouse handling off, so presses fall through it.
    frame.addView(off);
    GuiPoint where{30, 30};
    // (30,30) lies in both under and over, and over, being added later, gets it. (5,5) lies only
    // in under. (50,50) is on under's edge but inside over, so over gets it.
    frame.mouseDown(nullptr, where);
    where = {5, 5};
    frame.mouseDown(nullptr, where);
    where = {50, 50}; // an edge counts
    frame.mouseDown(nullptr, where);
    EXPECT_EQ(log, (std::vector<std::string>{"under:attached", "over:attached", "off:attached",
                                             "over:down", "under:down", "over:down"}));
}

TEST_F(FrameLogic, ModalViewTakesThePressesAndAPressOutsideItReachesNoOneButEndsTheFocus) {
    frame.addView(new Recorder({0, 0, 100, 80}, &log, "view"));
    // The modal and focus views are never added, so the frame takes them only through setModalView
    // and moveFocusTo.
    Recorder modal({10, 10, 20, 20}, &log, "modal");
    Recorder focus({0, 0, 5, 5}, &log, "focus");
    EXPECT_TRUE(frame.setModalView(&modal));
    EXPECT_FALSE(frame.setModalView(&focus)) << "one modal view at a time";
    frame.moveFocusTo(&focus);
    log.clear();
    GuiPoint where{50, 50};
    // (50,50) lies outside the modal view, so no view gets the press, yet the focus view is told
    // it lost the focus and the frame's focus is cleared.
    frame.mouseDown(nullptr, where);
    EXPECT_EQ(log, (std::vector<std::string>{"focus:focusLost"}));
    EXPECT_EQ(frame.focusView, nullptr);
    where = {15, 15};
    frame.mouseDown(nullptr, where);
    EXPECT_EQ(log.back(), "modal:down");
    EXPECT_TRUE(frame.hasDirtyViews()) << "a modal view keeps the frame updating";
    // Clearing the modal view detaches it.
    EXPECT_TRUE(frame.setModalView(nullptr));
    EXPECT_EQ(log.back(), "modal:detached");
}

TEST_F(FrameLogic, KeysGoToFocusThenModalThenViewsFromTheTop) {
    Recorder focus({0, 0, 1, 1}, &log, "focus", -1);
    Recorder modal({0, 0, 1, 1}, &log, "modal", 5);
    frame.addView(new Recorder({0, 0, 1, 1}, &log, "bottom", 7));
    frame.addView(new Recorder({0, 0, 1, 1}, &log, "top", -1));
    VstKeyCode key{0, 11, 0};
    frame.moveFocusTo(&focus);
    frame.setModalView(&modal);
    log.clear();
    // The focus view answers -1, so the key moves on to the modal view, whose 5 ends the search
    // before the list views.
    EXPECT_EQ(frame.handleKeyPress(key), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"focus:key", "modal:key"}));
    frame.setModalView(nullptr);
    log.clear();
    // With no modal view, the list is asked from the top: top answers -1, then bottom answers 7.
    EXPECT_EQ(frame.handleKeyRelease(key), 7);
    EXPECT_EQ(log, (std::vector<std::string>{"focus:release", "top:release", "bottom:release"}));
    // Clears the focus so the frame does not keep pointing at a stack object after this test ends.
    frame.moveFocusTo(nullptr);
}

TEST_F(FrameLogic, NoViewTakingTheKeyAnswersMinusOne) {
    frame.addView(new Recorder({0, 0, 1, 1}, &log, "a", -1));
    VstKeyCode key{'x', 0, 0};
    EXPECT_EQ(frame.handleKeyPress(key), -1);
}

TEST_F(FrameLogic, DropsAreRefusedWhileAFocusOrModalViewIsSet) {
    frame.addView(new Recorder({0, 0, 50, 50}, &log, "taker", -1, true));
    Recorder field({0, 0, 5, 5}, &log, "field");
    GuiPoint where{50, 50};
    // (50,50) is on taker's edge, so the drop reaches it and it accepts.
    EXPECT_TRUE(frame.handleDrop(nullptr, 0, 1, where));
    frame.moveFocusTo(&field);
    log.clear();
    // While a focus view is set, the drop is refused before any view is asked, hence the empty
    // log.
    EXPECT_FALSE(frame.handleDrop(nullptr, 0, 1, where));
    EXPECT_TRUE(log.empty());
    frame.moveFocusTo(nullptr);
    where = {51, 10};
    EXPECT_FALSE(frame.handleDrop(nullptr, 0, 1, where)) << "outside every view";
}

TEST_F(FrameLogic, IdleRedrawWaitsForTheFirstPaint) {
    auto* view = new Recorder({0, 0, 10, 10}, &log, "v");
    frame.addView(view);
    EXPECT_TRUE(frame.awaitingFirstPaint);
    // Any paintArea call ends the wait for the first paint.
    frame.paintArea(nullptr, {0, 0, 5, 5});
    EXPECT_FALSE(frame.awaitingFirstPaint);
    EXPECT_EQ(log.back(), "v:paint");
}

TEST_F(FrameLogic, PaintAreaReachesOnlyOverlappingViews) {
    frame.addView(new Recorder({0, 0, 10, 10}, &log, "left"));
    frame.addView(new Recorder({50, 0, 60, 10}, &log, "right"));
    log.clear();
    frame.paintArea(nullptr, {0, 0, 20, 20});
    // right spans x 50..60, which does not meet the 0..20 area, so only left paints.
    EXPECT_EQ(log, (std::vector<std::string>{"left:paint"}));
}

TEST_F(FrameLogic, MarkDirtyInMarksOverlappingViewsEdgesIncluded) {
    auto* a = new View({0, 0, 10, 10});
    auto* b = new View({20, 0, 30, 10});
    frame.addView(a);
    frame.addView(b);
    // The area's corner at (10,10) touches a's corner, and that shared edge counts as overlap; b
    // starts at x 20 and stays clean.
    frame.markDirtyIn({10, 10, 15, 15});
    EXPECT_TRUE(a->needsRepaint());
    EXPECT_FALSE(b->needsRepaint());
}

TEST(WindowClassName, IsPluginWithTheModuleInEightHexDigits) {
    char name[windowClassNameCapacity];
    formatWindowClassName(reinterpret_cast<void*>(uintptr_t(0x10000000)), name, sizeof name);
    // The name is "Plugin" followed by the handle in lowercase hex, padded with zeros to at least
    // eight digits.
    EXPECT_STREQ(name, "Plugin10000000");
    formatWindowClassName(reinterpret_cast<void*>(uintptr_t(0xABC)), name, sizeof name);
    EXPECT_STREQ(name, "Plugin00000abc");
}

// Two libraries whose handles differ only above the low 32 bits share no class.
TEST(WindowClassName, KeepsEveryDigitOfA64BitHandle) {
    // On 64-bit builds no digits are dropped. The largest handle needs 16 digits, so
    // windowClassNameCapacity must hold 6 + 16 + 1 = 23 characters.
    if constexpr (sizeof(void*) == 8) {
        char low[windowClassNameCapacity];
        char high[windowClassNameCapacity];
        formatWindowClassName(reinterpret_cast<void*>(uintptr_t(0x10000000)), low, sizeof low);
        formatWindowClassName(reinterpret_cast<void*>(uintptr_t(0x7FF810000000ull)), high,
                              sizeof high);
        EXPECT_STREQ(high, "Plugin7ff810000000");
        EXPECT_STRNE(low, high);
        formatWindowClassName(reinterpret_cast<void*>(~uintptr_t(0)), high, sizeof high);
        EXPECT_STREQ(high, "Pluginffffffffffffffff") << "the longest name fits";
    } else {
        GTEST_SKIP() << "a 32-bit handle has eight digits";
    }
}

} // namespace
} // namespace kestrune
