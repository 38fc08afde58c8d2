// What the real-window tests drive on Windows: a top-level window standing for a host's, the
// message loop, real mouse input, pixels read back from a window, and the conditions a test
// waits for. A real window system answers when it gets to it (a cold Wine much later than a warm
// one), so every wait is on a condition with a generous deadline, never a fixed pause.
#pragma once

#include "platform/Platform.h"

namespace kestrune::platform::win32test {

// How long a real-window test waits for any one condition before it gives up.
inline constexpr uint32_t conditionDeadline = 30000;

// A visible top-level window; answers once it is shown and active (or the deadline passed).
Window createTopLevelWindow(int x, int y, int width, int height);
// Dispatches queued messages, for at least `milliseconds`; answers how many were handled.
int pumpMessages(uint32_t milliseconds);
// Dispatches messages until `condition(context)` is true (true) or `limit` milliseconds passed
// (false). The condition is checked first, and after every round of messages.
bool pumpUntil(bool (*condition)(void*), void* context, uint32_t limit = conditionDeadline);
template <typename Condition>
bool pumpUntil(Condition condition, uint32_t limit = conditionDeadline) {
    return pumpUntil([](void* c) { return (*static_cast<Condition*>(c))(); }, &condition, limit);
}
// Moves the cursor and presses the left button as the hardware would (SetCursorPos + SendInput).
bool pressAt(int x, int y);
bool releaseButton();
ColorValue windowPixel(Window window, int x, int y);
// The first child window of a window (an editor's frame inside a host window), or null.
Window firstChildWindow(Window parent);
// True while part of the window waits for its paint message.
bool awaitsPaint(Window window);

// Conditions another thread can check about the thread that owns `window` (the test's thread,
// busy in a control's loop or a popup menu):
// the window that has its keyboard focus, or null;
Window focusedWindowOf(Window window);
// true while it tracks a popup menu that is shown and takes the keyboard;
bool tracksPopupMenu(Window window);
// the position of the highlighted item of the popup menu it shows, -1 when none is.
int highlightedPopupItem(Window window);

} // namespace kestrune::platform::win32test
