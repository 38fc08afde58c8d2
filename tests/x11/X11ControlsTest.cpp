// The toolkit on the X11 backend, linked in: a frame placed in a real top-level X11 window, a
// text entry field whose edit box takes real typing, Enter and the loss of the focus, and a
// choice menu whose popup is a real override-redirect window walked with the keys and the mouse.
// The events are read and dispatched by processWindowEvents, as the editor's idle call does.
#include "controls/ChoiceMenu.h"
#include "controls/TextEntryField.h"
#include "graphics/Frame.h"
#include "platform/Platform.h"
#include "tests/x11/X11TestSupport.h"
// After GoogleTest (X11TestSupport.h): the backend's own connection, to count its requests.
#include "platform/x11/X11Internal.h"

#include <atomic>
#include <string>
#include <thread>

namespace kestrune::test {
namespace {

using namespace x11;
namespace pf = kestrune::platform;

struct Change {
    int tag;
    float value;
    std::string text;
};

class Listener : public ValueListener {
public:
    void controlChanged(GraphicsContext*, Control* control) override {
        Change change{control->readTag(), control->readValue(), {}};
        if (auto* field = dynamic_cast<TextEntryField*>(control)) {
            char text[textFieldCapacity] = {};
            field->copyText(text);
            change.text = text;
        }
        changes.push_back(change);
    }
    std::vector<Change> changes;
};

class X11Controls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(display.get(), nullptr) << "no X server (DISPLAY is not set)";
        hostWindow = createHostWindow(display, 100, 80, 340, 190);
        frame = new Frame(GuiRect{0, 0, 340, 190},
                          reinterpret_cast<pf::Window>(uintptr_t(hostWindow)), nullptr);
        ASSERT_NE(frame->window, nullptr);
        field = new TextEntryField({20, 30, 120, 46}, &listener, 1, "gain", nullptr, 0);
        frame->addView(field);
        menu = new ChoiceMenu({20, 80, 120, 96}, &listener, 2, nullptr, nullptr, 0);
        for (const char* entry : {"first", "second", "third"})
            menu->addEntry(entry, -1);
        frame->addView(menu);
        pump();
        screenPosition(display, hostWindow, originX, originY);
    }
    void TearDown() override {
        if (frame)
            frame->release();
        if (!hostGone)
            XDestroyWindow(display, hostWindow);
        XSync(display, False);
    }

    void pump() { pf::processWindowEvents(); }
    void click(int x, int y) {
        movePointer(display, originX + x, originY + y);
        pressButton(display, 1, true);
        pressButton(display, 1, false);
    }
    std::string fieldText() const {
        char text[textFieldCapacity] = {};
        field->copyText(text);
        return text;
    }
    bool pumpUntil(const std::function<bool()>& condition) {
        return waitFor(condition, [&] { pump(); });
    }

    // Runs `keys` from another connection once a popup is on the screen, while this thread is
    // inside the modal menu loop of the press that opened it.
    void clickMenuAndThen(const std::function<void(Display*)>& keys) {
        std::atomic<bool> popupSeen{false};
        std::atomic<bool> started{false};
        std::thread input([&] {
            Connection keyboard;
            while (!started)
                std::this_thread::yield();
            popupSeen = waitFor([&] { return !popupsOn(keyboard).empty(); }, nullptr);
            if (popupSeen)
                keys(keyboard);
        });
        click(60, 88);
        started = true;
        // The press opens the popup inside this call, which returns once the menu is done.
        pumpUntil([&] { return popupSeen && popupsOn(display).empty(); });
        input.join();
        EXPECT_TRUE(popupSeen) << "no popup window appeared";
    }

    Connection display;
    ::Window hostWindow = 0;
    std::atomic<bool> hostGone{false};
    int originX = 0, originY = 0;
    Frame* frame = nullptr;
    TextEntryField* field = nullptr;
    ChoiceMenu* menu = nullptr;
    Listener listener;
};

TEST_F(X11Controls, TypingAndEnterInTheEditBoxChangeTheField) {
    click(50, 38);
    ASSERT_TRUE(pumpUntil([&] { return field->editWindow != nullptr; }));
    // The box is shown over the field in the frame's X11 window.
    typeText(display, "abc");
    typeKey(display, XK_BackSpace);
    typeText(display, "d");
    typeKey(display, XK_Return);
    ASSERT_TRUE(pumpUntil([&] { return field->editWindow == nullptr; }));
    EXPECT_EQ(fieldText(), "abd");
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].text, "abd");
}

TEST_F(X11Controls, LosingTheKeyboardFocusClosesTheEditBox) {
    click(50, 38);
    ASSERT_TRUE(pumpUntil([&] { return field->editWindow != nullptr; }));
    typeText(display, "xy");
    ASSERT_TRUE(pumpUntil([&] {
        char text[32] = {};
        pf::windowText(field->editWindow, text, sizeof text);
        return std::string(text) == "xy";
    }));
    // Another window takes the focus, as when the user clicks into the host.
    XSetInputFocus(display, hostWindow, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(pumpUntil([&] { return field->editWindow == nullptr; }));
    EXPECT_EQ(fieldText(), "xy");
    ASSERT_EQ(listener.changes.size(), 1u);
}

TEST_F(X11Controls, ThePopupIsWalkedWithTheKeys) {
    clickMenuAndThen([](Display* keyboard) {
        typeKey(keyboard, XK_Down);
        typeKey(keyboard, XK_Down);
        typeKey(keyboard, XK_Down);
        typeKey(keyboard, XK_Up);
        typeKey(keyboard, XK_Return);
    });
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(listener.changes[0].tag, 2);
    EXPECT_EQ(menu->readValue(), 1.0f);
    char current[textFieldCapacity] = {};
    EXPECT_EQ(menu->currentEntry(current, true), 1);
    EXPECT_STREQ(current, "second");
}

TEST_F(X11Controls, EscapeDismissesThePopupWithoutAChoice) {
    clickMenuAndThen([](Display* keyboard) {
        typeKey(keyboard, XK_Down);
        typeKey(keyboard, XK_Escape);
    });
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(menu->readValue(), 0.0f);
}

TEST_F(X11Controls, ThePopupIsWalkedWithTheMouse) {
    clickMenuAndThen([](Display* mouse) {
        ::Window popup = popupsOn(mouse).front();
        int x = 0, y = 0;
        screenPosition(mouse, popup, x, y);
        // The third item (items are 20 pixels high below a 2-pixel edge).
        movePointer(mouse, x + 30, y + 2 + 2 * 20 + 10);
        pressButton(mouse, 1, true);
        pressButton(mouse, 1, false);
    });
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_EQ(menu->readValue(), 2.0f);
}

TEST_F(X11Controls, AHostWindowDestroyedUnderAnOpenPopupEndsIt) {
    clickMenuAndThen([&](Display* other) {
        XDestroyWindow(other, hostWindow);
        XSync(other, False);
        hostGone = true;
    });
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_FALSE(frame->windowOpen);
    // The frame goes without its window, and later events find nothing to do.
    pump();
}

TEST_F(X11Controls, AnIdleWithNothingChangedSendsTheServerNothing) {
    Display* own = pf::x11::connection();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return pf::processWindowEvents() == 0; }));
    const unsigned long before = NextRequest(own);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(pf::processWindowEvents(), 0);
    EXPECT_EQ(NextRequest(own), before);
    // A change is drawn and sent once.
    menu->putValue(2.0f);
    frame->updateDirtyViews();
    EXPECT_GT(NextRequest(own), before);
}

} // namespace
} // namespace kestrune::test
