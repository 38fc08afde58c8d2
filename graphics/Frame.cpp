/*
 * Hosts the editor's views in a child window of the host's window and routes that window's
 * messages to them. frameWindowProcedure finds the frame through the window's user data and turns
 * paint, mouse, key and edit-colour messages into Frame calls. Views live in an ordered array,
 * with later entries on top for input. An optional modal view, while set, takes every mouse press
 * and all repainting, and a focus view gets keys first. One window class is shared by all frames,
 * registered by the first and unregistered by the last.
 */
#include "graphics/Frame.h"

#include "graphics/Bitmap.h"
#include "graphics/DropTarget.h"
#include "graphics/GraphicsContext.h"
#include "shell/GuiEditor.h"
#include "shell/PluginEffectExt.h"
#include "shell/PluginEntry.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kestrune {

namespace pf = platform;

// Every frame's knobMode reads this back.
int32_t knobModeSetting = 0;
// Optional hook that fills the edit-box colours for the focused view. While it is null,
// edit-colour messages go to the default procedure.
bool (*editBoxColorsOf)(View* focusView, EditBoxColors& out) = nullptr;
char Frame::windowClassName[20] = {};
// The number of frames currently using the class named in windowClassName.
int32_t Frame::classUseCount = 0;

namespace {

// The view array grows by this many slots at a time: the 21st view turns a capacity of 20 into 40.
constexpr int viewGrowth = 20;

PluginEffectExt* effectOf(GuiEditor* editor) {
    // Null both without an editor and when the attached effect is not a PluginEffectExt; each
    // caller then skips its request.
    return editor ? dynamic_cast<PluginEffectExt*>(editor->attachedEffect) : nullptr;
}

// A context on the frame window's device context for one event, released afterwards.
class WindowDrawing {
public:
    // Without a window or a DC the context stays null, so callers check context() before drawing.
    explicit WindowDrawing(Frame* frame)
        : window_(frame->window),
          dc_(frame->window ? pf::acquireWindowDC(frame->window) : nullptr) {
        if (dc_)
            context_ = new (std::nothrow) GraphicsContext(frame, dc_, window_);
    }
    ~WindowDrawing() {
        // The context is deleted before the DC it draws on is released.
        delete context_;
        if (dc_)
            pf::releaseWindowDC(window_, dc_);
    }
    // Not copyable, so the DC is released exactly once.
    WindowDrawing(const WindowDrawing&) = delete;
    WindowDrawing& operator=(const WindowDrawing&) = delete;

    GraphicsContext* context() const { return context_; }

private:
    pf::Window window_;
    pf::DeviceContext dc_;
    GraphicsContext* context_ = nullptr;
};

bool containsWithEdges(const GuiRect& r, const GuiPoint& p) {
    // Right and bottom edges count as inside: a rect 0,0,10,10 contains the point 10,10.
    return r.left <= p.h && p.h <= r.right && r.top <= p.v && p.v <= r.bottom;
}

bool overlapsWithEdges(const GuiRect& a, const GuiRect& b) {
    // Rects that only touch count as overlapping: a.right == b.left is enough.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

int widthOf(const pf::Rect& r) {
    return r.right - r.left;
}

int heightOf(const pf::Rect& r) {
    return r.bottom - r.top;
}

} // namespace

void formatWindowClassName(void* module, char* out, size_t capacity) {
    // Only the low 32 bits of the module address are used, as eight hex digits. The name is
    // therefore always 14 characters and fits the 20-byte class-name buffer.
    std::snprintf(out, capacity, "Plugin%08x",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(module) & 0xFFFFFFFFu));
}

// ---- the window procedure ----

intptr_t KESTRUNE_PLATFORM_CALL frameWindowProcedure(pf::Window window, uint32_t message,
                                                     uintptr_t wParam, intptr_t lParam) {
    // This is null before createWindow stores the frame and after the destructor clears it, so
    // every case tests frame.
    Frame* frame = reinterpret_cast<Frame*>(pf::windowUserData(window));
    switch (message) {
    case pf::messageDestroy:
        if (frame) {
            // The message still goes on to the default procedure.
            frame->windowOpen = false;
            frame->parentWindow = nullptr;
        }
        break;
    case pf::messagePaint: {
        pf::Rect update{};
        // Without a frame or an update region, the default procedure handles the paint.
        if (!frame || !pf::updateRect(window, update))
            break;
        pf::PaintRecord paint{};
        pf::DeviceContext dc = pf::beginPaint(window, paint);
        if (auto* context = new (std::nothrow) GraphicsContext(frame, dc, window)) {
            GuiRect area{paint.paintArea.left, paint.paintArea.top, paint.paintArea.right,
                         paint.paintArea.bottom};
            frame->paintArea(context, area);
            delete context;
        }
        pf::endPaint(window, paint);
        return 0;
    }
    case pf::messageLeftButtonDown:
    case pf::messageRightButtonDown:
    case pf::messageMiddleButtonDown: {
        if (!frame)
            break;
        pf::DeviceContext dc = pf::acquireWindowDC(window);
        if (auto* context = new (std::nothrow) GraphicsContext(frame, dc, window)) {
            // The low 16 bits of lParam give h and the next 16 give v: 0x00320064 gives h 100, v
            // 50.
            GuiPoint where{int32_t(uint32_t(lParam) & 0xFFFFu),
                           int32_t((uint32_t(lParam) >> 16) & 0xFFFFu)};
            frame->mouseDown(context, where);
            delete context;
        }
        if (dc)
            pf::releaseWindowDC(window, dc);
        return 0;
    }
    case pf::messageKeyDown:
    case pf::messageKeyUp: {
        // Keys reach the frame's own window only where the window system gives it the keyboard
        // (X11, after a click): they go where the host's key requests go.
        if (!frame)
            break;
        VstKeyCode key{};
        // Codes 0x25 to 0x28 become the arrow keys. Printable codes become characters with letters
        // lowered, so 'A' arrives as 'a'. Any other key gives a code with neither field set.
        switch (wParam) {
        case 0x25:
            key.virt = VKEY_LEFT;
            break;
        case 0x26:
            key.virt = VKEY_UP;
            break;
        case 0x27:
            key.virt = VKEY_RIGHT;
            break;
        case 0x28:
            key.virt = VKEY_DOWN;
            break;
        default:
            if (wParam >= 0x20 && wParam < 0x7F)
                key.character =
                    int32_t(wParam >= 'A' && wParam <= 'Z' ? wParam - 'A' + 'a' : wParam);
            break;
        }
        // A negative key state is taken to mean the key is held.
        if (pf::asyncKeyState(pf::keyShift) < 0)
            key.modifier |= MODIFIER_SHIFT;
        if (pf::asyncKeyState(pf::keyControl) < 0)
            key.modifier |= MODIFIER_CONTROL;
        if (pf::asyncKeyState(pf::keyAlt) < 0)
            key.modifier |= MODIFIER_ALTERNATE;
        if (message == pf::messageKeyDown)
            frame->handleKeyPress(key);
        else
            frame->handleKeyRelease(key);
        return 0;
    }
    case pf::messageControlColorEdit: {
        EditBoxColors colors;
        if (!frame || !frame->focusView || !editBoxColorsOf ||
            !editBoxColorsOf(frame->focusView, colors) || !colors.brushSlot)
            break;
        auto dc = reinterpret_cast<pf::DeviceContext>(wParam);
        pf::setTextColor(dc, colors.text.platformValue());
        pf::setBackgroundColor(dc, colors.background.platformValue());
        // The slot's previous brush is deleted first, so each slot holds one brush at a time; that
        // brush is returned as the message's answer.
        if (*colors.brushSlot)
            pf::deleteObject(*colors.brushSlot);
        *colors.brushSlot = pf::createSolidBrush(colors.background.platformValue());
        return reinterpret_cast<intptr_t>(*colors.brushSlot);
    }
    default:
        break;
    }
    return pf::defaultWindowProcedure(window, message, wParam, lParam);
}

// ---- construction and destruction ----

Frame::Frame(const GuiRect& size, pf::Window parentWindow_, GuiEditor* editor_)
    : View(size), editor(editor_), parentWindow(parentWindow_), background(nullptr),
      countOfViews(0), viewCapacity(0), views(nullptr), modalView(nullptr), focusView(nullptr),
      awaitingFirstPaint(true), windowOpen(true), dropRegistered(false), window(nullptr),
      imageLibrary(nullptr), savedCursor(nullptr) {
    // Paired with oleUninitialize and unbindBlendEntries in the destructor.
    pf::oleInitialize();
    imageLibrary = bindBlendEntries();
    // The result is not kept. When no window is made, window stays null, and the methods that need
    // it test for that.
    createWindow(parentWindow);
}

Frame::~Frame() {
    // Show the cursor the frame found again.
    if (!savedCursor)
        savedCursor = pf::currentCursor();
    pf::setCursor(savedCursor);
    if (dropRegistered && window) {
        pf::revokeDropTarget(window);
        dropRegistered = false;
    }
    // Every view is detached and released here, after the focus view has been told it lost focus.
    removeAllViews(true);
    if (background) {
        background->release();
        background = nullptr;
    }
    pf::oleUninitialize();
    unbindBlendEntries(imageLibrary);
    imageLibrary = nullptr;
    if (window) {
        // Unlinked first, so that the window's last messages find no frame.
        pf::setWindowUserData(window, 0);
        pf::destroyWindow(window);
        window = nullptr;
        // The last frame to close removes the shared class.
        if (--classUseCount == 0)
            pf::unregisterWindowClass(windowClassName, static_cast<pf::Module>(moduleInstance));
    }
}

bool Frame::createWindow(pf::Window parent) {
    // A null parent returns before the use count changes, so there is nothing to undo.
    if (!parent)
        return false;

    // Register the window class once per process.
    if (++classUseCount == 1) {
        formatWindowClassName(moduleInstance, windowClassName, sizeof windowClassName);
        pf::WindowClassDescription description{};
        description.style = pf::classGlobal;
        description.procedure = frameWindowProcedure;
        description.module = static_cast<pf::Module>(moduleInstance);
        description.cursor = pf::systemCursor(pf::cursorArrow);
        description.background = pf::systemColorBrush(pf::systemColorButtonFace);
        description.name = windowClassName;
        pf::registerWindowClass(description);
        // Read only at the first registration and kept for all later frames.
        buttonsSwapped = pf::systemMetric(pf::metricSwapButton) > 0;
    }

    // The window is placed at 0,0 in the parent and sized from the frame's bounds.
    window = pf::createWindow(0, windowClassName, "Window", pf::styleChild | pf::styleVisible, 0, 0,
                              bounds.width(), bounds.height(), parent,
                              static_cast<pf::Module>(moduleInstance));
    if (!window) {
        // No window (a parent this system does not know): the class use ends here too.
        if (--classUseCount == 0)
            pf::unregisterWindowClass(windowClassName, static_cast<pf::Module>(moduleInstance));
        return false;
    }
    // Set only after createWindow returns, so messages sent during creation find no frame.
    pf::setWindowUserData(window, reinterpret_cast<intptr_t>(this));
    dropRegistered = registerDropTarget();
    return true;
}

bool Frame::registerDropTarget() {
    auto* target = new (std::nothrow) DropTarget(this);
    if (!target)
        return false;
    target->AddRef(); // held while registering
    // If the platform takes no reference of its own, the Release below brings the count from 1 to
    // 0 and deletes the target.
    bool registered = pf::registerDropTarget(window, target) == pf::resultOk;
    target->Release(); // the platform now holds the only reference, or none
    return registered;
}

// ---- drawing ----

void Frame::paint(GraphicsContext* context) {
    // Clearing this lets updateDirtyViews start drawing; until the window has painted once, it
    // draws nothing.
    awaitingFirstPaint = false;
    // The background comes first, then the views in array order, then the modal view, so later
    // entries and the modal view end up on top.
    if (background && context)
        background->drawOpaque(*context, {0, 0, background->width, background->height}, {0, 0});
    for (int i = 0; i < countOfViews; ++i)
        views[i]->paint(context);
    if (modalView)
        modalView->paint(context);
}

void Frame::paintArea(GraphicsContext* context, const GuiRect& area) {
    awaitingFirstPaint = false;
    // Only the background under area is drawn, from the same spot in the bitmap. Views outside
    // area are skipped, but an overlapping modal view is painted whole.
    if (background && context)
        background->drawOpaque(*context, area, {area.left, area.top});
    for (int i = 0; i < countOfViews; ++i)
        if (views[i]->overlapsArea(area))
            views[i]->paintArea(context, area);
    if (modalView && modalView->overlapsArea(area))
        modalView->paint(context);
}

void Frame::repaintIfNeeded(GraphicsContext* context) {
    if (!windowOpen)
        return;
    // While a modal view exists only it is repainted, and a frame-wide dirty flag waits until the
    // modal view goes.
    if (modalView) {
        modalView->repaintIfNeeded(context);
        return;
    }
    // A frame marked dirty repaints everything once and clears its flag instead of visiting the
    // views.
    if (needsRepaint()) {
        paint(context);
        markForRepaint(false);
        return;
    }
    for (int i = 0; i < countOfViews; ++i)
        views[i]->repaintIfNeeded(context);
}

bool Frame::hasDirtyViews() {
    // A modal view alone counts as dirty, so every update call reaches repaintIfNeeded while one
    // is set.
    if (modalView || needsRepaint())
        return true;
    for (int i = 0; i < countOfViews; ++i)
        if (views[i]->needsRepaint())
            return true;
    return false;
}

void Frame::updateDirtyViews() {
    // Nothing is drawn before the first paint or after the window has closed.
    if (!window || !windowOpen || awaitingFirstPaint || !hasDirtyViews())
        return;
    WindowDrawing drawing(this);
    if (drawing.context())
        repaintIfNeeded(drawing.context());
}

void Frame::redrawView(View* view) {
    if (!window)
        return;
    WindowDrawing drawing(this);
    if (!drawing.context())
        return;
    // A null view, or one not in the list, redraws the whole frame.
    if (view && containsView(view))
        view->paint(drawing.context());
    else
        paint(drawing.context());
}

void Frame::markDirtyIn(const GuiRect& r) {
    for (int i = 0; i < countOfViews; ++i)
        if (overlapsWithEdges(views[i]->bounds, r))
            views[i]->markForRepaint(true);
}

// ---- events ----

void Frame::mouseDown(GraphicsContext* context, GuiPoint& where) {
    // Every press ends text entry.
    if (focusView) {
        focusView->focusLost(nullptr);
        focusView = nullptr;
    }
    // -1 is passed as the buttons when there is no context to ask.
    int buttons = context ? context->queryMouseButtons() : -1;
    if (modalView) {
        // A modal view takes every press: a press that misses it is dropped rather than reaching
        // the views below.
        if (modalView->isHitAt(where, buttons))
            modalView->mouseDown(context, where);
        return;
    }
    // Searches from the last view down, so the view added last wins where views overlap. Only the
    // first view hit gets the press.
    for (int i = countOfViews - 1; i >= 0; --i) {
        View* view = views[i];
        if (view->acceptsMouse() && view->isHitAt(where, buttons)) {
            view->mouseDown(context, where);
            return;
        }
    }
}

int32_t Frame::handleKeyPress(VstKeyCode& keyCode) {
    if (focusView) {
        int32_t answer = focusView->handleKeyPress(keyCode);
        // -1 means unhandled. The key then goes to the modal view and after that to the views from
        // the top down, so unlike the mouse, a modal view does not block the others.
        if (answer != -1)
            return answer;
    }
    if (modalView) {
        int32_t answer = modalView->handleKeyPress(keyCode);
        if (answer != -1)
            return answer;
    }
    for (int i = countOfViews - 1; i >= 0; --i) {
        int32_t answer = views[i]->handleKeyPress(keyCode);
        if (answer != -1)
            return answer;
    }
    return -1;
}

// Same order and -1 convention as handleKeyPress.
int32_t Frame::handleKeyRelease(VstKeyCode& keyCode) {
    if (focusView) {
        int32_t answer = focusView->handleKeyRelease(keyCode);
        if (answer != -1)
            return answer;
    }
    if (modalView) {
        int32_t answer = modalView->handleKeyRelease(keyCode);
        if (answer != -1)
            return answer;
    }
    for (int i = countOfViews - 1; i >= 0; --i) {
        int32_t answer = views[i]->handleKeyRelease(keyCode);
        if (answer != -1)
            return answer;
    }
    return -1;
}

bool Frame::handleWheel(GraphicsContext* context, GuiPoint&, float distance) {
    View* target = viewUnderMouse();
    if (!target)
        return false;
    // The point passed in is ignored: the wheel goes to the view under the cursor, at the cursor's
    // window position.
    GuiPoint mouse;
    currentMousePosition(mouse);
    if (context)
        return target->handleWheel(context, mouse, distance);
    // Without a context from the caller, a temporary one is made; it is null if the window gives
    // no DC.
    WindowDrawing drawing(this);
    return target->handleWheel(drawing.context(), mouse, distance);
}

bool Frame::handleDrop(void** items, int count, int kind, GuiPoint& where) {
    // Drops are refused while a modal view or text entry is active.
    if (modalView || focusView)
        return false;
    for (int i = countOfViews - 1; i >= 0; --i) {
        View* view = views[i];
        // The hit test includes edges. The first view from the top that accepts the items ends the
        // search.
        if (view->acceptsMouse() && containsWithEdges(view->bounds, where) &&
            view->handleDrop(items, count, kind, where))
            return true;
    }
    return false;
}

GuiEditor* Frame::frameEditor() {
    return editor;
}

// ---- the view list ----

bool Frame::addView(View* view) {
    if (!view)
        return false;
    if (countOfViews == viewCapacity) {
        auto* grown = new (std::nothrow) View*[size_t(viewCapacity) + viewGrowth];
        // On failure the old array stays as it was and the view is not added.
        if (!grown)
            return false;
        for (int i = 0; i < countOfViews; ++i)
            grown[i] = views[i];
        delete[] views;
        views = grown;
        viewCapacity += viewGrowth;
    }
    views[countOfViews++] = view;
    // The frame is assigned before attachedTo, so the view can already reach it there.
    view->assignFrame(this);
    view->attachedTo(this);
    return true;
}

bool Frame::removeView(View* view, bool release) {
    for (int i = 0; i < countOfViews; ++i) {
        if (views[i] != view)
            continue;
        view->detachedFrom(this);
        if (release)
            view->release();
        // Later entries shift down one place, which keeps the on-top order.
        for (int j = i + 1; j < countOfViews; ++j)
            views[j - 1] = views[j];
        --countOfViews;
        break;
    }
    // Returns true whether or not the view was in the list.
    return true;
}

bool Frame::removeAllViews(bool release) {
    if (focusView) {
        focusView->focusLost(nullptr);
        focusView = nullptr;
    }
    // Each view is detached and, if asked, released. The array itself is freed and the capacity
    // reset, so the next addView allocates again.
    for (int i = 0; i < countOfViews; ++i) {
        views[i]->detachedFrom(this);
        if (release)
            views[i]->release();
    }
    delete[] views;
    views = nullptr;
    countOfViews = 0;
    viewCapacity = 0;
    return true;
}

bool Frame::containsView(View* view) {
    for (int i = 0; i < countOfViews; ++i)
        if (views[i] == view)
            return true;
    return false;
}

int Frame::viewCount() {
    return countOfViews;
}

View* Frame::viewAt(int index) {
    if (index < 0 || index >= countOfViews)
        return nullptr;
    return views[index];
}

// ---- frame services ----

void Frame::setBackground(Bitmap* bitmap) {
    // The new bitmap is referenced before the old one is released, so setting the current
    // background again does not free it.
    if (bitmap)
        bitmap->addReference();
    if (background)
        background->release();
    background = bitmap;
}

bool Frame::setModalView(View* view) {
    // A second modal view is refused while one is set. Passing null clears the modal view after
    // detaching the old one.
    if (view && modalView)
        return false;
    if (modalView)
        modalView->detachedFrom(this);
    modalView = view;
    if (view)
        view->attachedTo(this);
    return true;
}

void Frame::moveFocusTo(View* view) {
    View* previous = focusView;
    // Focus moves before the old view hears of it, so during focusLost, focusView already names
    // the new view.
    focusView = view;
    if (previous)
        previous->focusLost(nullptr);
}

void Frame::beginParamEdit(int tag) {
    if (PluginEffectExt* effect = effectOf(editor))
        effect->askBeginEdit(tag);
}

void Frame::endParamEdit(int tag) {
    if (PluginEffectExt* effect = effectOf(editor))
        effect->askEndEdit(tag);
}

bool Frame::currentMousePosition(GuiPoint& out) {
    pf::Point cursor{0, 0};
    pf::cursorPosition(cursor);
    // The screen cursor position is made window-relative by subtracting the window's screen
    // corner: a cursor at 500,300 with the window at 400,200 gives 100,100. Without a window, the
    // screen position stays. The result is always true.
    out = {cursor.x, cursor.y};
    pf::Rect r{};
    if (window && pf::windowRect(window, r)) {
        out.h -= r.left;
        out.v -= r.top;
    }
    return true;
}

View* Frame::viewUnderMouse() {
    // A modal view is reported wherever the mouse is.
    if (modalView)
        return modalView;
    GuiPoint mouse;
    currentMousePosition(mouse);
    for (int i = countOfViews - 1; i >= 0; --i)
        if (containsWithEdges(views[i]->bounds, mouse))
            return views[i];
    return nullptr;
}

void Frame::serviceIdle() {
    if (editor)
        editor->serviceIdle();
}

unsigned Frame::tickCount() {
    return editor ? pf::tickCount() : 0;
}

int Frame::knobMode() {
    return knobModeSetting;
}

void Frame::setCursorShape(int shape) {
    // The cursor seen at the first change is kept, and shape 0 and the destructor restore it.
    // Shapes 1 to 6 pick system cursors; any other value is ignored.
    if (!savedCursor)
        savedCursor = pf::currentCursor();
    int id = 0;
    switch (shape) {
    case 0:
        pf::setCursor(savedCursor);
        return;
    case 1:
        id = pf::cursorWait;
        break;
    case 2:
        id = pf::cursorSizeWestEast;
        break;
    case 3:
        id = pf::cursorSizeNorthSouth;
        break;
    case 4:
        id = pf::cursorSizeAll;
        break;
    case 5:
        id = pf::cursorSizeNorthEastSouthWest;
        break;
    case 6:
        id = pf::cursorSizeNorthWestSouthEast;
        break;
    default:
        return;
    }
    pf::setCursor(pf::systemCursor(id));
}

bool Frame::enableDropTarget(bool on) {
    // Turning off a target that is not registered succeeds even without a window. Turning on one
    // already registered changes nothing.
    if (!dropRegistered && !on)
        return true;
    if (!window)
        return false;
    if (on) {
        if (!dropRegistered)
            dropRegistered = registerDropTarget();
    } else {
        pf::revokeDropTarget(window);
        dropRegistered = false;
    }
    return true;
}

bool Frame::resizeTo(int width, int height) {
    // Returns false when the window is closed or the size is unchanged. A host that can do
    // "sizeWindow" and accepts the size gets the request, and only the frame window is resized.
    if (!windowOpen || (width == bounds.width() && height == bounds.height()))
        return false;
    if (PluginEffectExt* effect = effectOf(editor)) {
        char sizeWindow[] = "sizeWindow";
        if (effect->askHostCanDo(sizeWindow) && effect->askSizeWindow(width, height)) {
            pf::resizeWindow(window, width, height);
            return true;
        }
    }
    bounds.right = bounds.left + width;
    bounds.bottom = bounds.top + height;
    // Walks up from the frame window, resizing each window by the size difference found between
    // its predecessor and its parent. For example, a width of 400 inside a parent 408 wide gives
    // extraWidth 8; with a limit of 8 the loop stops, and that parent is resized to width + 8
    // after the loop.
    int limit = 2 * pf::systemMetric(pf::metricDialogFrameHeight);
    int extraWidth = 0;
    int extraHeight = 0;
    pf::Window w = window;
    // A limit of 0 skips the walk and resizes only the frame window.
    if (limit != 0) {
        do {
            if (!w)
                return true;
            pf::Window p = pf::parentWindow(w);
            char className[1024] = {};
            if (p)
                pf::windowClassName(p, className, sizeof className);
            // No parent, or an MDI client parent, ends the walk; the window reached is resized
            // once more after the loop.
            if (!p || std::strcmp(className, "MDIClient") == 0)
                break;
            pf::Rect own{};
            pf::Rect outer{};
            pf::windowRect(w, own);
            pf::windowRect(p, outer);
            pf::resizeWindow(w, width + extraWidth, height + extraHeight);
            extraWidth = widthOf(outer) - widthOf(own);
            extraHeight = heightOf(outer) - heightOf(own);
            if (extraWidth > 80 || extraHeight > 80)
                return true; // the parent is not a close wrapper
            w = p;
        } while (extraWidth != limit);
    }
    if (w)
        pf::resizeWindow(w, width + extraWidth, height + extraHeight);
    return true;
}

pf::Window Frame::findHostWindow() {
    pf::Window w = window;
    while (w) {
        pf::Window p = pf::parentWindow(w);
        // The host window is the first window that has a caption, has no parent, or has a parent
        // whose width or height differs from its own by more than 60 pixels.
        if ((pf::windowStyle(w) & pf::styleCaption) || !p)
            return w;
        pf::Rect own{};
        pf::Rect outer{};
        pf::windowRect(w, own);
        pf::windowRect(p, outer);
        int dw = widthOf(outer) - widthOf(own);
        int dh = heightOf(outer) - heightOf(own);
        if (dw > 60 || dw < -60 || dh > 60 || dh < -60)
            return w;
        w = p;
    }
    return nullptr;
}

bool Frame::hostWindowPosition(int& x, int& y) {
    if (!windowOpen)
        return false;
    pf::Window host = findHostWindow();
    pf::Rect r{};
    if (!host || !pf::windowRect(host, r))
        return false;
    pf::Point corner{r.left, r.top};
    // Maps the host's screen corner into its parent's coordinates.
    pf::mapWindowPoints(nullptr, pf::parentWindow(host), &corner, 1);
    x = corner.x;
    y = corner.y;
    return true;
}

bool Frame::hostWindowRect(GuiRect& out) {
    if (!windowOpen)
        return false;
    pf::Window p = pf::parentWindow(window);
    pf::Rect r{};
    if (!p || !pf::windowRect(p, r))
        return false;
    // The rect is that of the frame window's direct parent, placed in the coordinates of the
    // window two levels above that parent.
    pf::Window above = pf::parentWindow(pf::parentWindow(p));
    pf::Point corner{r.left, r.top};
    pf::mapWindowPoints(nullptr, above, &corner, 1);
    out = {corner.x, corner.y, corner.x + widthOf(r), corner.y + heightOf(r)};
    return true;
}

} // namespace kestrune
