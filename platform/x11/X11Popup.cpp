// X11 backend: popup menus as override-redirect windows, run modally.
//
// A menu opens at its point (kept on the screen), drawn by the software rasteriser in the panel's
// font: its items in columns (a menu break starts a new one), greyed and disabled items in grey,
// check marks, separators, and an arrow on the items that open a submenu. While it is open it
// holds the pointer and the keyboard. The pointer highlights the item under it; releasing a button
// on an enabled item chooses it (or opens its submenu); a press outside every open menu dismisses
// all of them. Keys: up and down walk the enabled items, Enter or space chooses (or opens a
// submenu), right opens a submenu, left or Escape closes the innermost menu (Escape on the first
// one dismisses). Events of the library's other windows are queued meanwhile, as the platform's
// own menu loop leaves them for the application.
#include "platform/x11/X11Internal.h"

#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kestrune::platform::x11 {

namespace {

// Row heights in pixels: an ordinary item takes 20 and a separator 7, and layout stacks them in
// the order of the menu's items.
constexpr int itemHeight = 20;
constexpr int separatorHeight = 7;
// textIndent leaves the strip left of the text where draw puts the check mark (from left + 7), and
// arrowSpace the strip at the right where the submenu arrow sits (from right - 12); both count
// into every column's width.
constexpr int textIndent = 22;
constexpr int arrowSpace = 18;
constexpr ColorValue menuFace = colorValue(0xF0, 0xF0, 0xF0);
constexpr ColorValue menuText = colorValue(0x10, 0x10, 0x10);
constexpr ColorValue greyText = colorValue(0x90, 0x90, 0x90);
constexpr ColorValue highlight = colorValue(0x30, 0x60, 0xC0);
constexpr ColorValue highlightText = colorValue(0xFF, 0xFF, 0xFF);
constexpr ColorValue frameColor = colorValue(0x70, 0x70, 0x70);

// One laid-out row: record points into the menu's own item list, and area is its rectangle in
// popup coordinates, with top and bottom set in the first pass of layout and left and right in the
// second.
struct Item {
    const MenuItemRecord* record;
    Rect area; // in the popup
};

// Separators count as not enabled, so highlighting, stepping and activation all pass over them
// just as over greyed items.
bool enabled(const MenuItemRecord& item) {
    return !(item.flags & (menuSeparator | menuGrayed | menuDisabled));
}

// One open menu window. The constructor lays out the items, moves the requested point so the whole
// popup fits on the default screen, creates and maps the window and draws it; destruction takes
// the window away, so PopupRun closes a menu just by dropping its Level. Example: on a
// 1920-pixel-wide screen a 150-wide popup asked at x 1850 opens at 1770, and one wider than the
// screen opens at 0.
class Level {
public:
    Level(Display* display, Menu menu, int x, int y) : display_(display), menu_(menu) {
        layout();
        int screenWidth = DisplayWidth(display, DefaultScreen(display));
        int screenHeight = DisplayHeight(display, DefaultScreen(display));
        x_ = std::clamp(x, 0, std::max(0, screenWidth - width_));
        y_ = std::clamp(y, 0, std::max(0, screenHeight - height_));
        ErrorTrap trap(display);
        int screen = DefaultScreen(display);
        XSetWindowAttributes set{};
        // Override-redirect keeps the window manager from placing or decorating the popup, so it
        // appears exactly at x_, y_.
        set.override_redirect = True;
        set.background_pixmap = None;
        set.border_pixel = 0;
        set.colormap = DefaultColormap(display, screen);
        set.save_under = True;
        // Exposure repaints go through show; the pointer and key events reach PopupRun::handle,
        // which finds the level by its window.
        set.event_mask =
            ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
        window_ = XCreateWindow(display, DefaultRootWindow(display), x_, y_, unsigned(width_),
                                unsigned(height_), 0, DefaultDepth(display, screen), InputOutput,
                                DefaultVisual(display, screen),
                                CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWColormap |
                                    CWSaveUnder | CWEventMask,
                                &set);
        // The window exists and is mapped before the image is opened and drawn, because draw ends
        // by putting the image into window_.
        XMapRaised(display, window_);
        image_.open(display, width_, height_);
        draw();
    }

    ~Level() {
        ErrorTrap trap(display_);
        if (window_)
            XDestroyWindow(display_, window_);
        image_.close();
    }

    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    ::Window window() const { return window_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int highlighted() const { return highlighted_; }
    const std::vector<Item>& items() const { return items_; }

    // Takes root coordinates and is half-open on the right and bottom edges, so two touching
    // popups never both claim a pixel.
    bool contains(int rootX, int rootY) const {
        return rootX >= x_ && rootY >= y_ && rootX < x_ + width_ && rootY < y_ + height_;
    }

    // Turns root coordinates into popup ones and returns the first item whose area holds them, or
    // -1 over the frame, the margins or the empty space below a shorter column.
    int itemAt(int rootX, int rootY) const {
        int px = rootX - x_;
        int py = rootY - y_;
        for (size_t i = 0; i < items_.size(); ++i) {
            const Rect& r = items_[i].area;
            if (px >= r.left && px < r.right && py >= r.top && py < r.bottom)
                return int(i);
        }
        return -1;
    }

    // An item that is not enabled becomes -1, so it never lights; repainting happens only when the
    // index really changes, so motion inside one item costs no redraw.
    void setHighlight(int index) {
        if (index >= 0 && !enabled(*items_[size_t(index)].record))
            index = -1;
        if (index == highlighted_)
            return;
        highlighted_ = index;
        draw();
    }

    // The next enabled item from the highlighted one, in a direction (wrapping round).
    void step(int direction) {
        // Trace with four items, the last highlighted, going down: (3 + 1 + 4) % 4 = 0; adding
        // count keeps the upward case nonnegative, (0 - 1 + 4) % 4 = 3. With nothing highlighted,
        // down starts at the first item and up at the last; after count tries without finding an
        // enabled item nothing changes.
        int count = int(items_.size());
        int at = highlighted_;
        for (int n = 0; n < count; ++n) {
            at = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
            if (enabled(*items_[size_t(at)].record)) {
                setHighlight(at);
                return;
            }
        }
    }

    // Copies the given rectangle of the drawn image into the window; Expose passes just the
    // exposed area, draw the whole popup.
    void show(int left, int top, int right, int bottom) {
        ErrorTrap trap(display_);
        image_.put(display_, window_, left, top, right, bottom);
    }

private:
    // Two passes. The first stacks items down a column from y 2, starts a new column at each
    // break, and records every item's column and each column's widest need (indent, text width and
    // arrow room). The second places the columns side by side from x 2, each at least 80 wide, and
    // stretches every item to its column. Example: columns needing 60 and 120 get lefts 2 and 82
    // and a window 204 wide; one column of three items and a separator ends at y 69, giving a
    // height of 71.
    void layout() {
        // The font and the text widths come from the rasteriser, as the drawing does.
        DeviceContext dc = createMemoryDC(nullptr);
        DrawObject font = createFont(menuFont());
        DrawObject previous = selectObject(dc, font);
        int column = 0;
        int columnLeft = 0;
        int y = 2;
        int columnWidth = 0;
        std::vector<int> columnOfItem;
        std::vector<int> columnWidths;
        int tallest = 0;
        for (const MenuItemRecord& item : menu_->items) {
            // The check on items_ keeps a break on the very first item from opening an empty
            // column.
            if ((item.flags & menuBreak) && !items_.empty()) {
                columnWidths.push_back(columnWidth);
                ++column;
                tallest = std::max(tallest, y);
                y = 2;
                columnWidth = 0;
            }
            int height = (item.flags & menuSeparator) ? separatorHeight : itemHeight;
            Size extent{0, 0};
            // Separators have no text to measure, so their width need is the indent and the arrow
            // room alone.
            if (!(item.flags & menuSeparator))
                textExtent(dc, item.text.c_str(), int(item.text.size()), extent);
            columnWidth = std::max(columnWidth, textIndent + extent.width + arrowSpace);
            items_.push_back({&item, {0, y, 0, y + height}});
            columnOfItem.push_back(column);
            y += height;
        }
        // The last column is closed here, because the loop only closes a column when a break
        // follows it.
        columnWidths.push_back(columnWidth);
        tallest = std::max(tallest, y);
        std::vector<int> lefts;
        columnLeft = 2;
        for (int w : columnWidths) {
            lefts.push_back(columnLeft);
            columnLeft += std::max(w, 80);
        }
        for (size_t i = 0; i < items_.size(); ++i) {
            int c = columnOfItem[i];
            items_[i].area.left = lefts[size_t(c)];
            // Every item takes the full column width, so the highlight spans the column and the
            // hit test in itemAt matches it.
            items_[i].area.right = lefts[size_t(c)] + std::max(columnWidths[size_t(c)], 80);
        }
        width_ = columnLeft + 2;
        // Keeps the window at least 8 pixels tall even when the items give less.
        height_ = std::max(tallest + 2, 8);
        selectObject(dc, previous);
        deleteObject(font);
        deleteMemoryDC(dc);
    }

    // Both layout and draw build their font from this, so the widths measured match the text
    // drawn.
    static FontDescription menuFont() {
        FontDescription font{};
        font.height = -12;
        font.weight = weightNormal;
        font.pitchAndFamily = familySwissVariable;
        std::strcpy(font.faceName, "Arial");
        return font;
    }

    // Redraws the whole popup on every change: the rasteriser paints into a memory bitmap, each
    // pixel is read back with getPixel into a row-major buffer, and the buffer is written into
    // image_ and put to the window. Without a usable image nothing is drawn.
    void draw() {
        if (!image_.usable())
            return;
        DeviceContext dc = createMemoryDC(nullptr);
        DrawObject bitmap = createCompatibleBitmap(nullptr, width_, height_);
        DrawObject previousBitmap = selectObject(dc, bitmap);
        DrawObject font = createFont(menuFont());
        DrawObject previousFont = selectObject(dc, font);
        DrawObject face = createSolidBrush(menuFace);
        DrawObject lit = createSolidBrush(highlight);
        DrawObject edge = createSolidBrush(frameColor);
        Rect all{0, 0, width_, height_};
        // Filling everything with the frame colour and then all but a one-pixel rim with the face
        // leaves the border.
        fillRect(dc, all, edge);
        Rect inner{1, 1, width_ - 1, height_ - 1};
        fillRect(dc, inner, face);
        setBackgroundMode(dc, backgroundTransparent);
        for (size_t i = 0; i < items_.size(); ++i) {
            const MenuItemRecord& item = *items_[i].record;
            Rect r = items_[i].area;
            if (item.flags & menuSeparator) {
                // A one-pixel rule three pixels under the separator's top, inset four pixels on
                // each side.
                Rect line{r.left + 4, r.top + 3, r.right - 4, r.top + 4};
                fillRect(dc, line, edge);
                continue;
            }
            bool on = int(i) == highlighted_;
            if (on)
                fillRect(dc, r, lit);
            // Grey wins over the highlight colours, though setHighlight never lights an item that
            // is not enabled.
            ColorValue ink = !enabled(item) ? greyText : on ? highlightText : menuText;
            setTextColor(dc, ink);
            Rect text{r.left + textIndent, r.top, r.right - arrowSpace, r.bottom};
            drawText(dc, item.text.c_str(), int(item.text.size()), text,
                     textLeft | textVerticalCenter | textSingleLine | textNoPrefix);
            DrawObject inkBrush = createSolidBrush(ink);
            if (item.flags & menuChecked) {
                // A check mark: two strokes of two pixels.
                int cx = r.left + 7;
                // Both marks are centred itemHeight / 2 = 10 pixels below the item's top.
                int cy = r.top + itemHeight / 2;
                for (int k = 0; k < 3; ++k) {
                    // The first stroke is three 1-by-2 cells stepping down and to the right; the
                    // second is six cells stepping up and to the right, starting three pixels
                    // further on.
                    Rect a{cx + k, cy + k - 1, cx + k + 1, cy + k + 1};
                    fillRect(dc, a, inkBrush);
                }
                for (int k = 0; k < 6; ++k) {
                    Rect b{cx + 3 + k, cy + 1 - k, cx + 4 + k, cy + 3 - k};
                    fillRect(dc, b, inkBrush);
                }
            }
            if (item.flags & menuPopup) {
                // A small arrow to the right.
                int ax = r.right - 12;
                int ay = r.top + itemHeight / 2;
                for (int k = 0; k < 4; ++k) {
                    // Column k spans from ay - 3 + k to ay + 4 - k, so the four columns are 7, 5,
                    // 3 and 1 pixels tall: a triangle pointing right.
                    Rect a{ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k};
                    fillRect(dc, a, inkBrush);
                }
            }
            deleteObject(inkBrush);
        }
        // One entry per pixel, with row y starting at index y * width_.
        std::vector<uint32_t> colors(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                colors[size_t(y) * size_t(width_) + size_t(x)] = getPixel(dc, x, y);
        image_.write(colors.data(), width_, 0, 0, width_, height_);
        selectObject(dc, previousFont);
        selectObject(dc, previousBitmap);
        deleteObject(font);
        deleteObject(face);
        deleteObject(lit);
        deleteObject(edge);
        deleteObject(bitmap);
        deleteMemoryDC(dc);
        show(0, 0, width_, height_);
    }

    Display* display_;
    Menu menu_;
    std::vector<Item> items_;
    ::Window window_ = 0;
    ImageWriter image_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    // -1 means that nothing is highlighted.
    int highlighted_ = -1;
};

// Runs one popup menu to its end. levels_ holds the open menus, the first menu at the front and
// the innermost submenu at the back; opening pushes a Level and closing pops them, so the stack is
// always one chain of submenus.
class PopupRun {
public:
    PopupRun(Display* display, Window owner) : display_(display), owner_(owner) {}

    // Opens the first menu, grabs pointer and keyboard to its window, then handles events until a
    // choice or a dismissal sets done_. With the grabs, events on the popups' own windows arrive
    // as usual and all others go to the first window; a grab that fails only leaves its flag
    // false, the menu still runs, and only what was grabbed is released. Returns the chosen item's
    // id or -1.
    intptr_t run(Menu menu, int x, int y) {
        open(menu, x, y);
        {
            ErrorTrap trap(display_);
            ::Window grabber = levels_.front()->window();
            grabbedPointer_ =
                XGrabPointer(display_, grabber, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
            trap.answered();
            grabbedKeyboard_ = XGrabKeyboard(display_, grabber, True, GrabModeAsync, GrabModeAsync,
                                             CurrentTime) == GrabSuccess;
            trap.answered();
        }
        while (!done_) {
            // Only queued events are read, so XNextEvent never blocks and the owner check below
            // still gets its turn.
            while (!done_ && XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            if (done_)
                break;
            // The owner went away meanwhile (its window destroyed): nothing to answer to.
            if (!isWindow(owner_)) {
                finish(-1);
                break;
            }
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            // Waits up to 100 ms for data on the display connection, so the owner is checked at
            // least that often even when no event arrives.
            poll(&wait, 1, 100);
        }
        {
            ErrorTrap trap(display_);
            if (grabbedPointer_)
                XUngrabPointer(display_, CurrentTime);
            if (grabbedKeyboard_)
                XUngrabKeyboard(display_, CurrentTime);
        }
        // Dropping the levels destroys their windows before the command is handed back.
        levels_.clear();
        return command_;
    }

private:
    // The new Level is created at the given point, and its constructor already maps and draws it.
    void open(Menu menu, int x, int y) {
        levels_.push_back(std::make_unique<Level>(display_, menu, x, y));
    }

    // Keeps the first count levels, and each popped Level destroys its window; closeAbove(1)
    // leaves only the first menu.
    void closeAbove(size_t count) {
        while (levels_.size() > count)
            levels_.pop_back();
    }

    // Only records the result; the loop in run sees done_ and stops after the current event.
    void finish(intptr_t command) {
        command_ = command;
        done_ = true;
    }

    int levelOf(::Window window) const {
        for (size_t i = 0; i < levels_.size(); ++i)
            if (levels_[i]->window() == window)
                return int(i);
        return -1;
    }

    // Searched from the innermost level outward, so where a submenu overlaps its parent the
    // submenu wins.
    int levelAt(int rootX, int rootY) const {
        for (size_t i = levels_.size(); i-- > 0;)
            if (levels_[i]->contains(rootX, rootY))
                return int(i);
        return -1;
    }

    // Chooses an item of a level: its command, or its submenu opened beside it.
    void activate(size_t level, int index, bool selectFirst) {
        // A negative index comes from a release or a key with no item under it, and is ignored.
        if (index < 0)
            return;
        Level& l = *levels_[level];
        const Item& item = l.items()[size_t(index)];
        if (!enabled(*item.record))
            return;
        if (item.record->flags & menuPopup) {
            // Any deeper submenus close first, so the new one takes their place in the chain; a
            // popup item whose submenu is null or not among world().menus just closes them and
            // opens nothing.
            closeAbove(level + 1);
            if (item.record->submenu && world().menus.count(item.record->submenu)) {
                // The submenu's top-left corner is the item's top-right corner in root
                // coordinates; the Level constructor then pulls it back onto the screen.
                open(item.record->submenu, l.x() + item.area.right, l.y() + item.area.top);
                // Opened from the keyboard, the submenu starts with its first enabled item
                // highlighted, so up, down and Enter work at once.
                if (selectFirst)
                    levels_.back()->step(1);
            }
            return;
        }
        // The item's id becomes the result of run.
        finish(intptr_t(item.record->id));
    }

    void handle(XEvent& event) {
        // Events of windows that are not popups go to the library's normal translation, unless
        // they are pointer or key input; such input is handled here by root coordinates, whatever
        // window it names.
        int level = levelOf(event.xany.window);
        if (level < 0 && event.type != ButtonPress && event.type != ButtonRelease &&
            event.type != MotionNotify && event.type != KeyPress) {
            translateEvent(event); // the library's other windows
            return;
        }
        switch (event.type) {
        case Expose: {
            const XExposeEvent& e = event.xexpose;
            levels_[size_t(level)]->show(e.x, e.y, e.x + e.width, e.y + e.height);
            break;
        }
        case MotionNotify: {
            // Root coordinates let one handler serve every level; motion outside all levels leaves
            // the highlights as they are.
            int at = levelAt(event.xmotion.x_root, event.xmotion.y_root);
            if (at >= 0)
                levels_[size_t(at)]->setHighlight(
                    levels_[size_t(at)]->itemAt(event.xmotion.x_root, event.xmotion.y_root));
            break;
        }
        case ButtonPress:
            // A press inside any level does nothing; the choice comes with the release.
            if (levelAt(event.xbutton.x_root, event.xbutton.y_root) < 0)
                finish(-1);
            break;
        case ButtonRelease: {
            int at = levelAt(event.xbutton.x_root, event.xbutton.y_root);
            if (at < 0)
                break; // the release of the press that opened the menu
            Level& l = *levels_[size_t(at)];
            activate(size_t(at), l.itemAt(event.xbutton.x_root, event.xbutton.y_root), false);
            break;
        }
        case KeyPress: {
            // Reads column 0 of the key mapping, so shift does not change the key seen.
            KeySym symbol = XLookupKeysym(&event.xkey, 0);
            // The innermost level takes every key; the stack is never empty here, since keys only
            // close levels above the first.
            size_t top = levels_.size() - 1;
            Level& l = *levels_[top];
            switch (symbol) {
            case XK_Up:
            case XK_KP_Up:
                l.step(-1);
                break;
            case XK_Down:
            case XK_KP_Down:
                l.step(1);
                break;
            case XK_Return:
            case XK_KP_Enter:
            case XK_space:
                activate(top, l.highlighted(), true);
                break;
            case XK_Right:
            case XK_KP_Right:
                if (l.highlighted() >= 0 &&
                    (l.items()[size_t(l.highlighted())].record->flags & menuPopup))
                    activate(top, l.highlighted(), true);
                break;
            case XK_Left:
            case XK_KP_Left:
                // Left on the first menu does nothing.
                if (top > 0)
                    closeAbove(top);
                break;
            case XK_Escape:
                if (top > 0)
                    closeAbove(top);
                else
                    finish(-1);
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }

    Display* display_;
    Window owner_;
    std::vector<std::unique_ptr<Level>> levels_;
    bool done_ = false;
    bool grabbedPointer_ = false;
    bool grabbedKeyboard_ = false;
    intptr_t command_ = -1;
};

} // namespace

// A missing display or menu, or a menu without items, answers -1 at once, the same value a
// dismissal gives.
intptr_t runPopupMenu(Display* display, Menu menu, uint32_t, int x, int y, Window owner) {
    if (!display || !menu || menu->items.empty())
        return -1;
    PopupRun run(display, owner);
    return run.run(menu, x, y);
}

} // namespace kestrune::platform::x11
