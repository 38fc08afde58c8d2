// The choice menu: entry codes and numbering, selection counting, removal, the popup built on
// the software backend (items, commands, checks, columns, position) and the report of a
// choice, from a submenu too.
#include "ControlsTestSupport.h"

#include "controls/ChoiceMenu.h"

#include <string>
#include <vector>

namespace kestrune::test {
namespace {

// Copies into a zeroed buffer of menuEntryCapacity, so an index that copyEntry refuses gives an
// empty string rather than stray bytes.
std::string entryAt(ChoiceMenu& menu, int index) {
    char text[menuEntryCapacity] = {};
    menu.copyEntry(index, text);
    return text;
}

// Passing true counts every entry, titles and separators included; a negative answer means no
// entry is current and is shown as "(none)".
std::string current(ChoiceMenu& menu) {
    char text[menuEntryCapacity] = {};
    return menu.currentEntry(text, true) < 0 ? std::string("(none)") : std::string(text);
}

// Each test resets the software world and builds a menu with no listener; the menu is reference
// counted, so TearDown gives back the one reference with release instead of deleting it.
class ChoiceMenuEntries : public ::testing::Test {
protected:
    void SetUp() override {
        soft::resetWorld();
        menu = new ChoiceMenu({0, 0, 60, 12}, nullptr, 0, nullptr, nullptr, 0);
    }
    void TearDown() override { menu->release(); }
    ChoiceMenu* menu = nullptr;
};

// The numbering value is the width of the position number plus one: 2 gives "1 a", 3 pads to two
// digits as in "03 c", 4 to three as in "003 c", and 0 leaves the text bare. removeAllEntries runs
// first so each case numbers from the first entry again.
TEST_F(ChoiceMenuEntries, NumberingPrefixesThePosition) {
    struct Case {
        int numbering;
        const char* first;
        const char* third;
    };
    const Case cases[] = {
        {0, "a", "c"}, {2, "1 a", "3 c"}, {3, "01 a", "03 c"}, {4, "001 a", "003 c"}};
    for (const Case& c : cases) {
        menu->removeAllEntries();
        menu->setNumbering(c.numbering);
        for (const char* text : {"a", "b", "c"})
            EXPECT_TRUE(menu->addEntry(text));
        EXPECT_EQ(entryAt(*menu, 0), c.first);
        EXPECT_EQ(entryAt(*menu, 2), c.third);
    }
}

// An empty menu has no current entry (-1), and the first entry added becomes current. Inserting
// "front" at 0 pushes the current "b" from 1 to 2 while it stays current; 99 lies past the end and
// appends; a null text adds an empty entry.
TEST_F(ChoiceMenuEntries, FirstEntryBecomesCurrentAndInsertionsMoveIt) {
    EXPECT_EQ(menu->currentEntry(nullptr, true), -1);
    menu->addEntry("a");
    EXPECT_EQ(menu->currentEntry(nullptr, true), 0);
    menu->addEntry("b");
    menu->selectEntry(1, true);
    menu->addEntry("front", 0);
    EXPECT_EQ(current(*menu), "b");
    EXPECT_EQ(menu->currentEntry(nullptr, true), 2);
    menu->addEntry("end", 99);
    menu->addEntry(nullptr);
    EXPECT_EQ(menu->countEntries(), 5);
    EXPECT_EQ(entryAt(*menu, 3), "end");
    EXPECT_EQ(entryAt(*menu, 4), "");
    EXPECT_EQ(menu->findEntry("end"), 3);
    EXPECT_EQ(menu->findEntry("nope"), -1);
    EXPECT_EQ(menu->findEntry(nullptr), -1);
}

// addSubmenu is refused once the 1024 entries are full, and the failed call leaves the submenu's
// count at 1, so the menu took no reference on failure.
TEST_F(ChoiceMenuEntries, AtMost1024Entries) {
    for (int i = 0; i < maximumMenuEntries; ++i)
        ASSERT_TRUE(menu->addEntry("x"));
    EXPECT_FALSE(menu->addEntry("one too many"));
    auto* sub = new ChoiceMenu({0, 0, 1, 1}, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_FALSE(menu->addSubmenu(sub, "sub"));
    EXPECT_EQ(sub->countReferences(), 1);
    sub->release();
    EXPECT_EQ(menu->entryCapacity, 1024);
}

// "-T" marks a title and "-" a separator. With counting false only x and y are numbered, so index
// 1 is "y", which sits at index 3 when counting all. Index 3 among only two choosable entries
// falls back to the last one. The title at 0 can be made current when counting all; the separator
// cannot.
TEST_F(ChoiceMenuEntries, SelectionWithoutCountingSkipsTitlesAndSeparators) {
    for (const char* text : {"-Ttitle", "x", "-", "y"})
        menu->addEntry(text);
    EXPECT_TRUE(menu->selectEntry(1, false));
    EXPECT_EQ(menu->currentEntry(nullptr, true), 3);
    EXPECT_EQ(menu->currentEntry(nullptr, false), 1);
    EXPECT_TRUE(menu->selectEntry(3, false)) << "fewer choosable entries: the last entry";
    EXPECT_EQ(menu->currentEntry(nullptr, true), 3);
    EXPECT_FALSE(menu->selectEntry(2, true)) << "a separator is never current";
    EXPECT_TRUE(menu->selectEntry(0, true));
    EXPECT_EQ(menu->currentEntry(nullptr, false), 0);
    EXPECT_FALSE(menu->selectEntry(4, true));
    EXPECT_FALSE(menu->selectEntry(-1, false));
}

// After "a" is removed, the check on "c" moves from index 2 to 1. Index 2 then no longer exists,
// so removing it fails. Removing the entry before the current "c" keeps "c" current at its new
// index 0.
TEST_F(ChoiceMenuEntries, RemovingTheCurrentFirstEntryLeavesNone) {
    for (const char* text : {"a", "b", "c"})
        menu->addEntry(text);
    menu->setEntryCheck(2, true);
    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_EQ(menu->currentEntry(nullptr, true), -1);
    EXPECT_EQ(menu->countEntries(), 2);
    EXPECT_TRUE(menu->isEntryChecked(1)) << "checks move with their entries";
    EXPECT_FALSE(menu->removeEntry(2));
    menu->selectEntry(1, true);
    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_EQ(current(*menu), "c");
    EXPECT_TRUE(menu->removeEntry(0));
    EXPECT_EQ(menu->currentEntry(nullptr, true), -1);
}

// checkOnlyEntry(2) clears the checks set on 0 and 1. A null replacement still returns true but
// keeps the old text "bee". Out-of-range indices fail for checks, reads, replacement and copying.
TEST_F(ChoiceMenuEntries, ChecksAndReplacement) {
    for (const char* text : {"a", "b", "c"})
        menu->addEntry(text);
    EXPECT_TRUE(menu->setEntryCheck(0, true));
    EXPECT_TRUE(menu->setEntryCheck(1, true));
    EXPECT_TRUE(menu->checkOnlyEntry(2));
    EXPECT_FALSE(menu->isEntryChecked(0));
    EXPECT_TRUE(menu->isEntryChecked(2));
    EXPECT_FALSE(menu->isEntryChecked(3));
    EXPECT_FALSE(menu->setEntryCheck(-1, true));
    EXPECT_TRUE(menu->replaceEntry(1, "bee"));
    EXPECT_TRUE(menu->replaceEntry(1, nullptr));
    EXPECT_EQ(entryAt(*menu, 1), "bee");
    EXPECT_FALSE(menu->replaceEntry(3, "x"));
    EXPECT_FALSE(menu->copyEntry(3, nullptr));
}

// 1.7 selects entry 1 by truncation, while readValue returns 1.7 itself. A value outside
// 0..count-1, a huge one or NaN is ignored entirely: neither the current entry nor the stored
// value changes.
TEST_F(ChoiceMenuEntries, PutValueTakesTheTruncatedIndex) {
    for (const char* text : {"a", "b", "c"})
        menu->addEntry(text);
    menu->putValue(1.7f);
    EXPECT_EQ(menu->currentEntry(nullptr, true), 1);
    EXPECT_EQ(menu->readValue(), 1.7f);
    for (float outside : {3.0f, -1.0f, 1e30f, NAN}) {
        menu->putValue(outside);
        EXPECT_EQ(menu->currentEntry(nullptr, true), 1) << outside;
        EXPECT_EQ(menu->readValue(), 1.7f) << outside;
    }
    // Under checkEach, putting an index toggles that entry's check, so putting 2 twice checks it
    // and then clears it.
    menu->setDisplayStyle(checkEach);
    menu->putValue(2.0f);
    EXPECT_TRUE(menu->isEntryChecked(2));
    menu->putValue(2.0f);
    EXPECT_FALSE(menu->isEntryChecked(2));
}

// Adding a submenu takes a reference on it (1 to 2) and stores the entry as "-M" before the
// numbered text. A null submenu or a null text is refused. removeAllEntries gives the reference
// back.
TEST_F(ChoiceMenuEntries, SubmenusAreHeldByReference) {
    auto* sub = new ChoiceMenu({0, 0, 1, 1}, nullptr, 0, nullptr, nullptr, 0);
    menu->setNumbering(3);
    EXPECT_TRUE(menu->addSubmenu(sub, "more"));
    EXPECT_FALSE(menu->addSubmenu(nullptr, "none"));
    EXPECT_FALSE(menu->addSubmenu(sub, nullptr));
    EXPECT_EQ(entryAt(*menu, 0), "-M01 more");
    EXPECT_EQ(sub->countReferences(), 2);
    menu->removeAllEntries();
    EXPECT_EQ(sub->countReferences(), 1);
    EXPECT_EQ(menu->countEntries(), 0);
    sub->release();
}

// ---- the popup ----

class ChoicePopup : public ControlsFixture {
protected:
    // The tag that the listener receives with each choice the top menu reports.
    static constexpr int tag = 5;
    void SetUp() override {
        ControlsFixture::SetUp();
        menu = new ChoiceMenu({40, 60, 100, 72}, &listener, tag, nullptr, nullptr, 0);
        frame->addView(menu);
    }
    // Queues the command that the software backend will return from its next tracked menu; -1
    // dismisses it without a choice. The click at (50,66) falls inside the menu's rectangle. The
    // snapshot records the popup as it was built.
    soft::MenuSnapshot open(int command, uint32_t button = soft::leftButton) {
        soft::chooseNextMenuCommand(command);
        click({50, 66}, button);
        soft::MenuSnapshot snapshot;
        EXPECT_TRUE(soft::lastTrackedMenu(snapshot));
        return snapshot;
    }
    ChoiceMenu* menu = nullptr;
};

// Titles become disabled items, "-" a separator and "-G" a grayed item. An item's id is its
// entry's position, and the submenu's ids continue from the menu's six entries, so they run 6..8.
// The id of the popup item itself is not compared.
TEST_F(ChoicePopup, ItemsCarryTheirCodesAndCommandNumbers) {
    auto* sub = new ChoiceMenu({0, 0, 1, 1}, nullptr, 0, nullptr, nullptr, 0);
    for (const char* text : {"p", "q", "r"})
        sub->addEntry(text);
    for (const char* text : {"-Theading", "one", "-"})
        menu->addEntry(text);
    menu->addSubmenu(sub, "more");
    for (const char* text : {"-Gnot now", "two"})
        menu->addEntry(text);
    sub->release(); // the menu holds it

    soft::MenuSnapshot popup = open(-1);
    ASSERT_EQ(popup.items.size(), 6u);
    struct Item {
        uint32_t flags;
        uintptr_t id;
        const char* text;
    };
    const Item expected[] = {
        {platform::menuDisabled, 0, "heading"}, {0, 1, "one"},
        {platform::menuSeparator, 2, ""},       {platform::menuPopup, 0, "more"},
        {platform::menuGrayed, 4, "not now"},   {0, 5, "two"}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(popup.items[i].flags, expected[i].flags) << i;
        if (!(expected[i].flags & platform::menuPopup)) {
            EXPECT_EQ(popup.items[i].id, expected[i].id) << i;
        }
        EXPECT_EQ(popup.items[i].text, expected[i].text) << i;
    }
    ASSERT_EQ(popup.items[3].submenu.size(), 3u);
    EXPECT_EQ(popup.items[3].submenu[0].id, 6u) << "the submenu's numbers follow the menu's";
    EXPECT_EQ(popup.items[3].submenu[2].id, 8u);
    EXPECT_EQ(popup.items[3].submenu[1].text, "q");
    // A dismissed popup reports nothing, and afterwards no view keeps focus and the menu's handle
    // is cleared.
    EXPECT_TRUE(listener.reports.empty()) << "dismissed: no choice";
    EXPECT_EQ(frame->focusView, nullptr);
    EXPECT_EQ(menu->menuHandle, nullptr);
}

// The two submenus have no listener of their own, yet the choice reaches the fixture's listener
// under the submenu's tag (31) with its index as the value.
TEST_F(ChoicePopup, ChoiceInASubmenuIsReportedWithThatSubmenu) {
    auto* first = new ChoiceMenu({0, 0, 1, 1}, nullptr, 31, nullptr, nullptr, 0);
    auto* second = new ChoiceMenu({0, 0, 1, 1}, nullptr, 32, nullptr, nullptr, 0);
    for (const char* text : {"p", "q", "r"})
        first->addEntry(text);
    for (const char* text : {"s", "t"})
        second->addEntry(text);
    menu->addEntry("one");
    menu->addSubmenu(first, "first");
    menu->addSubmenu(second, "second");
    // Commands: the menu 0..2, the first submenu 3..5, the second 6..7.
    open(4);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 31);
    EXPECT_EQ(listener.reports[0].value, 1.0f);
    // The choice becomes current in the submenu, and lastChoice gives back that submenu and its
    // index.
    EXPECT_EQ(current(*first), "q");
    int index = -1;
    EXPECT_EQ(menu->lastChoice(index), first);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(current(*menu), "one") << "the top menu keeps its entry";

    // Command 7 is the second entry of the second submenu: 7 - 6 = 1.
    open(7);
    EXPECT_EQ(menu->lastChoice(index), second);
    EXPECT_EQ(index, 1);
    first->release();
    second->release();
}

// Removing a submenu entry takes its submenu out too: the later submenu entries keep opening,
// and reporting from, their own submenus.
TEST_F(ChoicePopup, RemovingASubmenuEntryKeepsTheLaterSubmenusInPlace) {
    // Removing entry 1 drops the first submenu, so the second submenu's commands move down from
    // 6..7 to 2..3. Command 3 must still reach "t" in the second submenu and report its tag 32.
    auto* first = new ChoiceMenu({0, 0, 1, 1}, nullptr, 31, nullptr, nullptr, 0);
    auto* second = new ChoiceMenu({0, 0, 1, 1}, nullptr, 32, nullptr, nullptr, 0);
    for (const char* text : {"p", "q", "r"})
        first->addEntry(text);
    for (const char* text : {"s", "t"})
        second->addEntry(text);
    menu->addEntry("one");
    menu->addSubmenu(first, "first");
    menu->addSubmenu(second, "second");
    EXPECT_EQ(first->countReferences(), 2);
    ASSERT_TRUE(menu->removeEntry(1));
    EXPECT_EQ(first->countReferences(), 1) << "the menu let go of the removed submenu";
    EXPECT_EQ(menu->submenuCount, 1);

    // Commands: the menu 0..1, the second submenu 2..3.
    soft::MenuSnapshot popup = open(3);
    ASSERT_EQ(popup.items.size(), 2u);
    EXPECT_EQ(popup.items[1].text, "second");
    ASSERT_EQ(popup.items[1].submenu.size(), 2u);
    EXPECT_EQ(popup.items[1].submenu[1].text, "t");
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, 32);
    int index = -1;
    EXPECT_EQ(menu->lastChoice(index), second);
    EXPECT_EQ(index, 1);
    first->release();
    second->release();
}

// Before any choice, lastChoice returns null and sets the index to -1.
TEST_F(ChoicePopup, PlainChoiceBecomesCurrentAndShowsWithoutItsNumber) {
    menu->setNumbering(3);
    for (const char* text : {"a", "b", "c"})
        menu->addEntry(text);
    int index = 0;
    EXPECT_EQ(menu->lastChoice(index), nullptr);
    EXPECT_EQ(index, -1);
    open(1);
    // The stored entry keeps its number ("02 b"), and the chosen index 1 is reported as the value
    // with a context.
    EXPECT_EQ(current(*menu), "02 b");
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].tag, tag);
    EXPECT_EQ(listener.reports[0].value, 1.0f);
    EXPECT_TRUE(listener.reports[0].withContext);

    // The picture is the readout's for the text "b".
    auto* reference = new ValueReadout({40, 90, 100, 102}, nullptr, 0);
    reference->setFormatter([](float, char* text) { std::snprintf(text, 256, "b"); });
    frame->addView(reference);
    // Marking with true forces the menu to draw again even though its value has not changed since
    // the last paint.
    menu->markForRepaint(true);
    frame->redrawView(menu);
    frame->redrawView(reference);
    // On the first pixel that differs, the failure message names its offset and saves the frame's
    // picture.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 61; ++x)
            ASSERT_EQ(pixel(40 + x, 60 + y), pixel(40 + x, 90 + y))
                << x << "," << y << " " << savePicture("choice-menu");
}

// Entry 1 is current and entry 2 carries a check. With no style, no item shows a mark.
// checkCurrent marks only the current entry.
TEST_F(ChoicePopup, ChecksFollowTheStyle) {
    for (const char* text : {"a", "b", "c"})
        menu->addEntry(text);
    menu->selectEntry(1, true);
    menu->setEntryCheck(2, true);
    auto checkedItems = [](const soft::MenuSnapshot& s) {
        std::vector<size_t> checked;
        for (size_t i = 0; i < s.items.size(); ++i)
            if (s.items[i].flags & platform::menuChecked)
                checked.push_back(i);
        return checked;
    };
    EXPECT_TRUE(checkedItems(open(-1)).empty());
    menu->setDisplayStyle(checkCurrent);
    EXPECT_EQ(checkedItems(open(-1)), (std::vector<size_t>{1}));
    // With checkEach added, the popup shows the entries' own checks ({2}) and not the current
    // entry. Choosing entry 0 flips its check, so the next popup shows 0 and 2.
    menu->setDisplayStyle(checkEach | checkCurrent);
    EXPECT_EQ(checkedItems(open(0)), (std::vector<size_t>{2}));
    EXPECT_TRUE(menu->isEntryChecked(0)) << "choosing flips the entry's check";
    EXPECT_EQ(checkedItems(open(-1)), (std::vector<size_t>{0, 2}));
}

// With three entries per column, breaks start the new columns at items 3 and 6. The right button
// places the popup at the menu's bottom-left corner (40,72) in host coordinates and asks for
// right-button tracking.
TEST_F(ChoicePopup, PositionButtonAndColumns) {
    for (int i = 0; i < 7; ++i)
        menu->addEntry("e");
    menu->setEntriesPerColumn(3);
    soft::MenuSnapshot below = open(-1, soft::rightButton);
    EXPECT_EQ(below.at.x, hostLeft + 40);
    EXPECT_EQ(below.at.y, hostTop + 72);
    EXPECT_EQ(below.flags, platform::trackRightButton);
    std::vector<size_t> breaks;
    for (size_t i = 0; i < below.items.size(); ++i)
        if (below.items[i].flags & platform::menuBreak)
            breaks.push_back(i);
    EXPECT_EQ(breaks, (std::vector<size_t>{3, 6}));

    // popUpAtTop moves the popup to the menu's top edge (60). A left click sets no tracking flag.
    menu->setDisplayStyle(popUpAtTop);
    soft::MenuSnapshot above = open(-1);
    EXPECT_EQ(above.at.y, hostTop + 60);
    EXPECT_EQ(above.flags, 0u);
}

// A middle click builds no popup at all, even with a command queued.
TEST_F(ChoicePopup, MiddleButtonOpensNothing) {
    menu->addEntry("a");
    soft::chooseNextMenuCommand(0);
    click({50, 66}, soft::middleButton);
    soft::MenuSnapshot snapshot;
    EXPECT_FALSE(soft::lastTrackedMenu(snapshot));
    EXPECT_TRUE(listener.reports.empty());
}

// The menu holds itself as a submenu plus one entry, giving two items. Command 0 picks "a" and is
// reported. removeAllEntries then gives back the reference that the menu took on itself.
TEST_F(ChoicePopup, AMenuThatHoldsItselfStillOpens) {
    menu->addEntry("a");
    menu->addSubmenu(menu, "again");
    soft::MenuSnapshot popup = open(0);
    EXPECT_EQ(popup.items.size(), 2u);
    EXPECT_EQ(listener.reports.size(), 1u);
    menu->removeAllEntries(); // give the reference it holds on itself back
}

} // namespace
} // namespace kestrune::test
