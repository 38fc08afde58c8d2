/*
 * A value control holding a list of text entries, a check flag per entry, and referenced submenus;
 * when clicked it builds a platform popup from them and turns the choice back into a selection.
 * Entries are heap strings of menuEntryCapacity chars, kept in arrays that grow in fixed steps.
 * "-" alone is a separator, and "-" followed by a letter marks a submenu (M), grayed (G) or title
 * (T) entry. The k-th "-M" entry belongs to submenus[k]. mouseDown paints the open picture and
 * calls focusGained, which builds and tracks the popup, then calls putValue on the menu owning the
 * chosen command and tells the listener.
 */
#include "controls/ChoiceMenu.h"

#include "controls/ControlMath.h"
#include "graphics/Bitmap.h"
#include "graphics/Frame.h"
#include "graphics/GraphicsContext.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace kestrune {

namespace pf = platform;

namespace {

// Capacity grows by these steps only when the arrays are full.
constexpr int entryGrowth = 32;
constexpr int submenuGrowth = 10;
// Column breaks are only applied to menus with fewer than 160 entries.
constexpr int32_t columnBreakLimit = 160;
// Deeper nesting (a menu that holds itself, for instance) is left out of the popup.
constexpr int deepestSubmenu = 16;

// Only the exact text "-" is a separator; "-M…" and other coded entries are not.
bool isSeparator(const char* entry) {
    return std::strcmp(entry, "-") == 0;
}

// entry[1] is read only after entry[0] matched, so for "-" it is the terminator and never matches
// a code.
bool hasCode(const char* entry, char code) {
    return entry[0] == '-' && entry[1] == code;
}

bool isTitle(const char* entry) {
    return hasCode(entry, 'T');
}

// Copies at most menuEntryCapacity-1 chars and always terminates, which strncpy alone does not do
// for long input.
void copyEntryText(char* out, const char* in) {
    std::strncpy(out, in, menuEntryCapacity - 1);
    out[menuEntryCapacity - 1] = 0;
}

// The command numbers a menu reserved for its entries while a popup is built.
struct CommandRange {
    ChoiceMenu* menu;
    // first is the command number of the menu's entry 0.
    uint32_t first;
};

// Builds the popup for `menu` and its submenus: the menu reserves one command per entry, entry k
// taking first + k, and its submenus follow depth-first with the next numbers.
pf::Menu buildPopup(ChoiceMenu* menu, uint32_t& nextCommand, std::vector<CommandRange>& ranges,
                    int depth) {
    // Answers null when the platform cannot create a popup; a failed submenu is then simply left
    // out by its parent.
    pf::Menu popup = pf::createPopupMenu();
    if (!popup)
        return nullptr;
    // Numbers are reserved before any submenu is built, so each menu's commands are contiguous.
    // With 3 entries whose second is a 2-entry submenu, the parent takes 0–2 and the submenu 3–4.
    // Separators and submenu entries use up numbers too, so command minus first is the entry
    // index.
    uint32_t first = nextCommand;
    nextCommand += uint32_t(menu->entryCount);
    ranges.push_back({menu, first});

    int submenuIndex = 0;
    // When entriesPerColumn is 10, for example, entries 10, 20, … start new columns.
    bool columns = menu->entryCount < columnBreakLimit && menu->entriesPerColumn > 0;
    for (int k = 0; k < menu->entryCount; ++k) {
        const char* entry = menu->entries[k];
        uintptr_t command = first + uint32_t(k);
        if (isSeparator(entry)) {
            pf::appendMenuItem(popup, pf::menuSeparator, command, nullptr);
            continue;
        }
        uint32_t flags = pf::menuString;
        if (columns && k > 0 && k % menu->entriesPerColumn == 0)
            flags |= pf::menuBreak;
        if (hasCode(entry, 'M')) {
            // Submenus are matched to "-M" entries by order. A missing submenu leaves the entry
            // out of the popup.
            ChoiceMenu* sub =
                submenuIndex < menu->submenuCount ? menu->submenus[submenuIndex] : nullptr;
            ++submenuIndex;
            // The depth limit stops recursion on menus that contain themselves. A skipped submenu
            // reserves no command range.
            pf::Menu subPopup = sub && depth < deepestSubmenu
                                    ? buildPopup(sub, nextCommand, ranges, depth + 1)
                                    : nullptr;
            // The item carries the submenu's handle and the text after the "-M" code. If appending
            // fails, the submenu is destroyed here because nothing holds it.
            if (subPopup && !pf::appendMenuItem(popup, flags | pf::menuPopup,
                                                reinterpret_cast<uintptr_t>(subPopup), entry + 2))
                pf::destroyMenu(subPopup);
            continue;
        }
        const char* shown = entry;
        // Grayed and title entries are shown without their two-char code.
        if (hasCode(entry, 'G')) {
            flags |= pf::menuGrayed;
            shown += 2;
        } else if (isTitle(entry)) {
            flags |= pf::menuDisabled;
            shown += 2;
        } else {
            // With checkEach the stored flag decides; otherwise checkCurrent marks only the
            // current entry.
            bool checked = (menu->style & checkEach)
                               ? menu->checks[k] != 0
                               : (menu->style & checkCurrent) && k == menu->currentIndex;
            if (checked)
                flags |= pf::menuChecked;
        }
        pf::appendMenuItem(popup, flags, command, shown);
    }
    return popup;
}

} // namespace

// entriesPerColumn starts at -1, which means no columns. lastButtons defaults to the right button.
// openBackground gains a reference that the destructor releases.
ChoiceMenu::ChoiceMenu(const GuiRect& bounds_, ValueListener* listener_, int tag_,
                       Bitmap* background_, Bitmap* openBackground_, int style_)
    : ValueReadout(bounds_, background_, style_), menuHandle(nullptr), entries(nullptr),
      submenus(nullptr), checks(nullptr), entryCount(0), submenuCount(0), currentIndex(-1),
      openBackground(openBackground_), lastButtons(mouseRight), entriesPerColumn(-1),
      entryCapacity(0), submenuCapacity(0), numbering(0), lastMenu(nullptr) {
    listener = listener_;
    tag = tag_;
    if (openBackground)
        openBackground->addReference();
}

// removeAllEntries frees the entry strings and releases the submenus; only the arrays are left to
// delete.
ChoiceMenu::~ChoiceMenu() {
    removeAllEntries();
    delete[] entries;
    delete[] checks;
    delete[] submenus;
    if (openBackground)
        openBackground->release();
}

// ---- the entry list ----

bool ChoiceMenu::growEntries() {
    // entries and checks always share one capacity. When either allocation fails, both are dropped
    // and the old arrays stay as they were.
    if (entryCount < entryCapacity)
        return true;
    int capacity = entryCapacity + entryGrowth;
    auto* moreEntries = new (std::nothrow) char*[size_t(capacity)];
    auto* moreChecks = new (std::nothrow) uint8_t[size_t(capacity)];
    if (!moreEntries || !moreChecks) {
        delete[] moreEntries;
        delete[] moreChecks;
        return false;
    }
    for (int i = 0; i < entryCount; ++i) {
        moreEntries[i] = entries[i];
        moreChecks[i] = checks[i];
    }
    delete[] entries;
    delete[] checks;
    entries = moreEntries;
    checks = moreChecks;
    entryCapacity = capacity;
    return true;
}

// Same growth scheme as growEntries, for the submenu pointers.
bool ChoiceMenu::growSubmenus() {
    if (submenuCount < submenuCapacity)
        return true;
    int capacity = submenuCapacity + submenuGrowth;
    auto* more = new (std::nothrow) ChoiceMenu*[size_t(capacity)];
    if (!more)
        return false;
    for (int i = 0; i < submenuCount; ++i)
        more[i] = submenus[i];
    delete[] submenus;
    submenus = more;
    submenuCapacity = capacity;
    return true;
}

// The stored text: the code, the number of the entry's 1-based position with a blank when
// numbering is on, and the text.
void ChoiceMenu::formatEntry(char* out, const char* code, const char* text, int position) const {
    const char* format = "%s%s";
    // Modes 2–4 put a number of that width plus a blank before the text: mode 3 at position 7
    // gives "07 Hall". Any other mode stores the code and text only. snprintf truncates to the
    // capacity.
    switch (numbering) {
    case 2:
        format = "%s%1d %s";
        break;
    case 3:
        format = "%s%02d %s";
        break;
    case 4:
        format = "%s%03d %s";
        break;
    default:
        std::snprintf(out, menuEntryCapacity, format, code, text);
        return;
    }
    std::snprintf(out, menuEntryCapacity, format, code, position, text);
}

bool ChoiceMenu::addEntry(const char* text, int index) {
    if (entryCount >= maximumMenuEntries || !growEntries())
        return false;
    auto* entry = new (std::nothrow) char[menuEntryCapacity];
    if (!entry)
        return false;
    // An index outside 0..entryCount appends. The number written is the position at insertion
    // time; later insertions do not renumber stored text.
    if (index < 0 || index > entryCount)
        index = entryCount;
    formatEntry(entry, "", text ? text : "", index + 1);
    for (int i = entryCount; i > index; --i) {
        entries[i] = entries[i - 1];
        checks[i] = checks[i - 1];
    }
    entries[index] = entry;
    checks[index] = 0;
    ++entryCount;
    // The current entry keeps pointing at the same entry: current 2 with an insert at 1 becomes 3.
    // The first entry added to an empty menu becomes current.
    if (currentIndex >= index)
        ++currentIndex;
    if (currentIndex < 0)
        currentIndex = 0;
    return true;
}

bool ChoiceMenu::addSubmenu(ChoiceMenu* menu, const char* text) {
    // Submenu entries always go at the end, so submenus stays in the same order as the "-M"
    // entries. The menu gains a reference that removal releases.
    if (entryCount >= maximumMenuEntries || !menu || !text || !growEntries() || !growSubmenus())
        return false;
    auto* entry = new (std::nothrow) char[menuEntryCapacity];
    if (!entry)
        return false;
    formatEntry(entry, "-M", text, entryCount + 1);
    entries[entryCount] = entry;
    checks[entryCount] = 0;
    ++entryCount;
    submenus[submenuCount++] = menu;
    menu->addReference();
    return true;
}

int ChoiceMenu::currentEntry(char* out, bool countAll) {
    if (!inRange(currentIndex))
        return -1;
    if (out)
        std::strcpy(out, entries[currentIndex]);
    if (countAll)
        return currentIndex;
    // Counts the entries before the current one that are neither separators nor titles. For title,
    // "Hall", separator, "Plate" with current 3, it answers 1.
    int before = 0;
    for (int i = 0; i < currentIndex; ++i)
        if (!isSeparator(entries[i]) && !isTitle(entries[i]))
            ++before;
    return before;
}

bool ChoiceMenu::selectEntry(int index, bool countAll) {
    if (!inRange(index))
        return false;
    if (countAll) {
        // With countAll a title can be selected, but a separator cannot.
        if (isSeparator(entries[index]))
            return false;
        currentIndex = index;
    } else {
        // The index-th choosable entry; the last entry when there are fewer.
        int chosen = entryCount - 1;
        int seen = 0;
        for (int i = 0; i < entryCount; ++i) {
            if (isSeparator(entries[i]) || isTitle(entries[i]))
                continue;
            if (seen++ == index) {
                chosen = i;
                break;
            }
        }
        currentIndex = chosen;
    }
    markForRepaint(true);
    return true;
}

bool ChoiceMenu::copyEntry(int index, char* out) {
    if (!inRange(index))
        return false;
    if (out)
        std::strcpy(out, entries[index]);
    return true;
}

bool ChoiceMenu::replaceEntry(int index, const char* text) {
    if (!inRange(index))
        return false;
    // The raw stored text is replaced, with no code or number added; it is truncated to capacity.
    if (text)
        copyEntryText(entries[index], text);
    return true;
}

bool ChoiceMenu::removeEntry(int index) {
    if (!inRange(index))
        return false;
    if (hasCode(entries[index], 'M')) {
        // Its submenu is the one after those of the submenu entries before it; it goes too.
        int submenuIndex = 0;
        for (int i = 0; i < index; ++i)
            if (hasCode(entries[i], 'M'))
                ++submenuIndex;
        // Nothing is released when no submenu matches this "-M" entry.
        if (submenuIndex < submenuCount) {
            submenus[submenuIndex]->release();
            for (int i = submenuIndex; i + 1 < submenuCount; ++i)
                submenus[i] = submenus[i + 1];
            --submenuCount;
        }
    }
    delete[] entries[index];
    for (int i = index; i + 1 < entryCount; ++i) {
        entries[i] = entries[i + 1];
        checks[i] = checks[i + 1];
    }
    --entryCount;
    // Removing the current entry selects the one before it. When the current entry was index 0
    // this gives -1, meaning none.
    if (currentIndex >= index)
        --currentIndex;
    if (entryCount == 0)
        currentIndex = -1;
    return true;
}

// Capacity stays, so the arrays can be reused without growing again.
bool ChoiceMenu::removeAllEntries() {
    for (int i = 0; i < entryCount; ++i)
        delete[] entries[i];
    entryCount = 0;
    for (int i = 0; i < submenuCount; ++i)
        submenus[i]->release();
    submenuCount = 0;
    currentIndex = -1;
    return true;
}

int ChoiceMenu::countEntries() {
    return entryCount;
}

int ChoiceMenu::findEntry(const char* text) {
    if (!text)
        return -1;
    // Comparison uses the whole stored text, including any code and number prefix.
    for (int i = 0; i < entryCount; ++i)
        if (std::strcmp(entries[i], text) == 0)
            return i;
    return -1;
}

bool ChoiceMenu::setEntryCheck(int index, bool flag) {
    if (!inRange(index))
        return false;
    checks[index] = flag ? 1 : 0;
    return true;
}

bool ChoiceMenu::checkOnlyEntry(int index) {
    if (!inRange(index))
        return false;
    for (int i = 0; i < entryCount; ++i)
        checks[i] = 0;
    checks[index] = 1;
    return true;
}

bool ChoiceMenu::isEntryChecked(int index) {
    return inRange(index) && checks[index] != 0;
}

void ChoiceMenu::setEntriesPerColumn(int count) {
    entriesPerColumn = count;
}

int ChoiceMenu::readEntriesPerColumn() {
    return entriesPerColumn;
}

void ChoiceMenu::setNumbering(int mode) {
    numbering = mode;
}

void ChoiceMenu::putValue(float v) {
    // NaN is ignored because it never equals itself.
    if (!(v == v))
        return;
    int index = truncateToInt(v);
    // Out-of-range values change nothing, including value.
    if (!inRange(index))
        return;
    currentIndex = index;
    // With checkEach, each choice toggles that entry's check.
    if (style & checkEach)
        checks[index] = checks[index] ? 0 : 1;
    value = v;
    markForRepaint(true);
}

ChoiceMenu* ChoiceMenu::lastChoice(int& index) {
    // lastMenu is this menu or the submenu that last took a popup choice; the index comes from
    // that menu's value.
    index = lastMenu ? truncateToInt(lastMenu->value) : -1;
    return lastMenu;
}

// ---- drawing ----

void ChoiceMenu::paint(GraphicsContext* context) {
    const char* shown = nullptr;
    if (inRange(currentIndex)) {
        shown = entries[currentIndex];
        size_t length = std::strlen(shown);
        // The first `numbering` chars are skipped: the number and blank formatEntry placed in
        // front, such as "07 " in mode 3.
        size_t prefix = numbering > 0 ? size_t(numbering) : 0;
        shown += prefix < length ? prefix : length;
    }
    paintText(context, shown, nullptr);
}

// ---- the popup ----

void ChoiceMenu::mouseDown(GraphicsContext* context, GuiPoint&) {
    // Only active controls in a frame, with a context, react, and only to the left or right
    // button. lastButtons later decides whether the popup tracks the right button.
    if (!mouseActive || !frame || !context)
        return;
    lastButtons = context->queryMouseButtons();
    if (!(lastButtons & (mouseLeft | mouseRight)))
        return;
    if (openBackground) {
        // The open picture shows the full stored text, number prefix included.
        char shown[menuEntryCapacity];
        std::snprintf(shown, sizeof shown, "%s",
                      inRange(currentIndex) ? entries[currentIndex] : "");
        paintText(context, shown, openBackground);
    }
    frame->moveFocusTo(this);
    focusGained(context);
}

void ChoiceMenu::focusLost(GraphicsContext*) {
    menuHandle = nullptr;
}

void ChoiceMenu::focusGained(GraphicsContext* context) {
    if (!frame)
        return;

    // Where the popup opens, on the screen.
    GuiPoint origin{0, 0};
    if (context) {
        // Without a context the window's screen rectangle gives the origin; if that fails the
        // origin is 0,0.
        origin = context->windowOrigin;
    } else if (frame->window) {
        pf::Rect r{};
        if (pf::windowRect(frame->window, r))
            origin = {r.left, r.top};
    }
    int x = origin.h + bounds.left;
    // popUpAtTop opens the popup at the control's top edge; otherwise it opens at the bottom edge.
    int y = origin.v + ((style & popUpAtTop) ? bounds.top : bounds.bottom);

    // Build, track and destroy the popup; a choice arrives as a command message.
    std::vector<CommandRange> ranges;
    uint32_t nextCommand = 0;
    menuHandle = buildPopup(this, nextCommand, ranges, 0);
    bool chosen = false;
    uint32_t command = 0;
    if (menuHandle) {
        uint32_t flags = (lastButtons & mouseRight) ? pf::trackRightButton : 0;
        pf::Message message{};
        // A choice counts only when tracking succeeds and a command message for the window is
        // taken off the queue with a wParam below 65536.
        if (pf::trackPopupMenu(menuHandle, flags, x, y, frame->window) &&
            pf::peekMessage(message, frame->window, pf::messageCommand, pf::messageCommand,
                            pf::peekRemove) &&
            message.wParam < 65536) {
            chosen = true;
            command = uint32_t(message.wParam);
        }
        pf::destroyMenu(menuHandle);
    }
    menuHandle = nullptr;
    // Focus is given up before any listener is called.
    frame->moveFocusTo(nullptr);
    if (!chosen && !openBackground)
        return;

    pf::DeviceContext dc = nullptr;
    GraphicsContext* own = nullptr;
    // Without a caller's context, a temporary one on the window's DC is made for the listener and
    // released at the end.
    if (!context && frame->window) {
        dc = pf::acquireWindowDC(frame->window);
        own = new GraphicsContext(frame, dc, frame->window);
        context = own;
    }
    if (openBackground)
        markForRepaint(true); // the open picture goes at the next repaint
    if (chosen) {
        // The menu whose reserved range holds the command: this one first, then its submenus
        // depth-first, as they were built.
        for (const CommandRange& range : ranges) {
            // Ranges are searched in build order, and the first that holds the command wins.
            if (command < range.first || command >= range.first + uint32_t(range.menu->entryCount))
                continue;
            ChoiceMenu* menu = range.menu;
            lastMenu = menu;
            // The value passed is the entry index within the owning menu.
            menu->putValue(float(command - range.first));
            // This control's listener is told even when a submenu made the change, and it receives
            // that submenu.
            if (listener)
                listener->controlChanged(context, menu);
            break;
        }
    }
    delete own;
    if (dc)
        pf::releaseWindowDC(frame->window, dc);
}

} // namespace kestrune
