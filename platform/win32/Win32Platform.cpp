// Win32 backend: the contract over USER32, GDI32, OLE32, SHELL32 and KERNEL32.
//
// Implements every call of platform/Platform.h as the matching Windows call; handles are the
// Windows handles, records are copied field by field into their Windows counterparts. The image
// library (msimg32.dll) is not linked: the toolkit loads it by name. Window user data is stored
// pointer-wide (SetWindowLongPtrA) so that 64-bit frames survive the round trip. Bitmap
// resources are real resources of the module; registering a table does nothing here.
// Not yet: 32-bit (i686) builds are compiled but not run under this Wine.
#include "platform/Platform.h"
#include "platform/win32/Win32Testing.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <new>

namespace kestrune::platform {

namespace {

// Reinterprets a value as another handle or pointer type; the bits pass through unchanged, so
// converting a handle to the toolkit type and back yields the same Windows handle.
template <typename To, typename From>
To as(From value) {
    return reinterpret_cast<To>(value);
}

// Each helper below fixes one pair of types for the cast, so a call site shows which Windows
// handle a toolkit handle is taken as.
HDC dcOf(DeviceContext dc) {
    return as<HDC>(dc);
}

HWND windowOf(Window window) {
    return as<HWND>(window);
}

HGDIOBJ objectOf(DrawObject object) {
    return as<HGDIOBJ>(object);
}

DrawObject fromObject(HGDIOBJ object) {
    return as<DrawObject>(object);
}

// These assertions fail the build if the toolkit records and the Windows records differ in size;
// pointsOf and mapWindowPoints hand a Point array to Windows as a POINT array without copying,
// which relies on equal sizes.
static_assert(sizeof(Point) == sizeof(POINT), "points are passed as the platform's");
static_assert(sizeof(Rect) == sizeof(RECT), "rectangles are passed as the platform's");
// beginPaint constructs a PAINTSTRUCT inside backendData, so the buffer must be at least that
// large.
static_assert(sizeof(PaintRecord::backendData) >= sizeof(PAINTSTRUCT), "room for the paint");
static_assert(sizeof(BlendDescription) == sizeof(BLENDFUNCTION), "blend record");

// Views the caller's array in place rather than copying it, so Windows reads the caller's memory
// directly.
const POINT* pointsOf(const Point* points) {
    return reinterpret_cast<const POINT*>(points);
}

// Copies field by field; drawText converts with this and back with fromRect so a rectangle changed
// by Windows reaches the caller.
RECT rectOf(const Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

Rect fromRect(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Every field is copied except targetDevice, a pointer that is passed on as it is, so the device
// record it points to must stay valid for the call.
FORMATETC formatOf(const FormatDescription& f) {
    FORMATETC out{};
    out.cfFormat = f.clipboardFormat;
    out.ptd = static_cast<DVTARGETDEVICE*>(f.targetDevice);
    out.dwAspect = f.aspect;
    out.lindex = f.index;
    out.tymed = f.medium;
    return out;
}

} // namespace

// ---- device contexts and drawing objects ----

DeviceContext acquireWindowDC(Window window) {
    // The context comes from GetDC and must go back through releaseWindowDC with the same window,
    // not through deleteMemoryDC.
    return as<DeviceContext>(GetDC(windowOf(window)));
}

int releaseWindowDC(Window window, DeviceContext dc) {
    return ReleaseDC(windowOf(window), dcOf(dc));
}

// A context made here is freed with deleteMemoryDC; the compatible context may be null for one
// compatible with the screen.
DeviceContext createMemoryDC(DeviceContext compatibleWith) {
    return as<DeviceContext>(CreateCompatibleDC(dcOf(compatibleWith)));
}

// A null context answers false without calling Windows; the BOOL result is turned into bool by the
// &&.
bool deleteMemoryDC(DeviceContext dc) {
    return dc && DeleteDC(dcOf(dc));
}

// kind is a GDI object type such as OBJ_PEN or OBJ_BRUSH; a null context answers null.
DrawObject currentObject(DeviceContext dc, int kind) {
    return dc ? fromObject(GetCurrentObject(dcOf(dc), UINT(kind))) : nullptr;
}

// The previously selected object is returned so the caller can select it back before deleting the
// new one; HGDI_ERROR is mapped to null so callers test for failure against a single value.
DrawObject selectObject(DeviceContext dc, DrawObject object) {
    if (!dc || !object)
        return nullptr;
    HGDIOBJ previous = SelectObject(dcOf(dc), objectOf(object));
    return previous == HGDI_ERROR ? nullptr : fromObject(previous);
}

// Stock objects are owned by the system and need no deleteObject.
DrawObject stockObject(int which) {
    return fromObject(GetStockObject(which));
}

// A null object answers false without calling Windows.
bool deleteObject(DrawObject object) {
    return object && DeleteObject(objectOf(object));
}

DrawObject createPen(const PenDescription& description) {
    LOGPEN pen{};
    pen.lopnStyle = description.style;
    // Both coordinates of description.width are copied as the pen's width point.
    pen.lopnWidth = {description.width.x, description.width.y};
    pen.lopnColor = description.color;
    return fromObject(CreatePenIndirect(&pen));
}

DrawObject createBrush(const BrushDescription& description) {
    LOGBRUSH brush{};
    brush.lbStyle = description.style;
    brush.lbColor = description.color;
    brush.lbHatch = description.hatch;
    return fromObject(CreateBrushIndirect(&brush));
}

DrawObject createSolidBrush(ColorValue color) {
    return fromObject(CreateSolidBrush(color));
}

// The returned brush belongs to the system and is shared by all callers.
DrawObject systemColorBrush(int systemColor) {
    return fromObject(GetSysColorBrush(systemColor));
}

DrawObject createFont(const FontDescription& d) {
    LOGFONTA font{};
    font.lfHeight = d.height;
    font.lfWidth = d.width;
    font.lfEscapement = d.escapement;
    font.lfOrientation = d.orientation;
    font.lfWeight = d.weight;
    font.lfItalic = d.italic;
    font.lfUnderline = d.underline;
    font.lfStrikeOut = d.strikeOut;
    font.lfCharSet = d.charSet;
    font.lfOutPrecision = d.outPrecision;
    font.lfClipPrecision = d.clipPrecision;
    font.lfQuality = d.quality;
    font.lfPitchAndFamily = d.pitchAndFamily;
    // Copies the whole lfFaceName buffer (32 bytes) whatever the name's length, so d.faceName must
    // have that many readable bytes; the next line terminates the copy, so a longer or
    // unterminated name is cut to 31 characters.
    std::memcpy(font.lfFaceName, d.faceName, sizeof font.lfFaceName);
    font.lfFaceName[sizeof font.lfFaceName - 1] = 0;
    return fromObject(CreateFontIndirectA(&font));
}

// A null context answers 0, the same value SetBkMode gives on failure.
int setBackgroundMode(DeviceContext dc, int mode) {
    return dc ? SetBkMode(dcOf(dc), mode) : 0;
}

// A null context answers invalidColor; otherwise the previous background color comes back.
ColorValue setBackgroundColor(DeviceContext dc, ColorValue color) {
    return dc ? SetBkColor(dcOf(dc), color) : invalidColor;
}

ColorValue backgroundColor(DeviceContext dc) {
    return dc ? GetBkColor(dcOf(dc)) : invalidColor;
}

ColorValue setTextColor(DeviceContext dc, ColorValue color) {
    return dc ? SetTextColor(dcOf(dc), color) : invalidColor;
}

ColorValue textColor(DeviceContext dc) {
    return dc ? GetTextColor(dcOf(dc)) : invalidColor;
}

// Sets the binary raster (mix) mode for lines and fills and returns the previous mode, or 0 for a
// null context.
int setMixMode(DeviceContext dc, int mode) {
    return dc ? SetROP2(dcOf(dc), mode) : 0;
}

// Regions are DrawObjects, so they are freed with deleteObject.
DrawObject createRectRegion(int left, int top, int right, int bottom) {
    return fromObject(CreateRectRgn(left, top, right, bottom));
}

// A null region is passed through to SelectClipRgn, which removes the context's clipping region;
// the result is the region type, or 0 for a null context.
int selectClipRegion(DeviceContext dc, DrawObject region) {
    return dc ? SelectClipRgn(dcOf(dc), as<HRGN>(region)) : 0;
}

// ---- drawing primitives ----

bool moveTo(DeviceContext dc, int x, int y) {
    // The previous current position is not reported back.
    return dc && MoveToEx(dcOf(dc), x, y, nullptr);
}

bool lineTo(DeviceContext dc, int x, int y) {
    return dc && LineTo(dcOf(dc), x, y);
}

// count is passed on unchecked; only a null context or a null array is refused up front.
bool polyline(DeviceContext dc, const Point* points, int count) {
    return dc && points && Polyline(dcOf(dc), pointsOf(points), count);
}

bool polygon(DeviceContext dc, const Point* points, int count) {
    return dc && points && Polygon(dcOf(dc), pointsOf(points), count);
}

// The rectangle is copied into a local RECT; a null context answers 0, which is also FillRect's
// failure value.
int fillRect(DeviceContext dc, const Rect& area, DrawObject brush) {
    if (!dc)
        return 0;
    RECT r = rectOf(area);
    return FillRect(dcOf(dc), &r, as<HBRUSH>(brush));
}

bool ellipse(DeviceContext dc, int left, int top, int right, int bottom) {
    return dc && Ellipse(dcOf(dc), left, top, right, bottom);
}

bool arc(DeviceContext dc, int left, int top, int right, int bottom, int startX, int startY,
         int endX, int endY) {
    return dc && Arc(dcOf(dc), left, top, right, bottom, startX, startY, endX, endY);
}

bool pie(DeviceContext dc, int left, int top, int right, int bottom, int startX, int startY,
         int endX, int endY) {
    return dc && Pie(dcOf(dc), left, top, right, bottom, startX, startY, endX, endY);
}

// SetPixel answers -1 on failure, mapped here to invalidColor; on success it answers the color
// actually set, which may be the nearest available color rather than the requested one.
ColorValue setPixel(DeviceContext dc, int x, int y, ColorValue color) {
    if (!dc)
        return invalidColor;
    COLORREF result = SetPixel(dcOf(dc), x, y, color);
    return result == COLORREF(-1) ? invalidColor : result;
}

ColorValue getPixel(DeviceContext dc, int x, int y) {
    return dc ? GetPixel(dcOf(dc), x, y) : invalidColor;
}

// fillType chooses how the fill stops, as FLOODFILLBORDER (fill up to a border of color) or
// FLOODFILLSURFACE (fill the area that has color).
bool floodFill(DeviceContext dc, int x, int y, ColorValue color, uint32_t fillType) {
    return dc && ExtFloodFill(dcOf(dc), x, y, color, fillType);
}

// ---- text ----

bool textExtent(DeviceContext dc, const char* text, int length, Size& out) {
    if (!dc || !text)
        return false;
    // A negative length means the text is nul-terminated: "abc" with length -1 measures 3
    // characters.
    if (length < 0)
        length = int(std::strlen(text));
    SIZE size{};
    if (!GetTextExtentPoint32A(dcOf(dc), text, length, &size))
        return false;
    out = {size.cx, size.cy};
    return true;
}

// area is in and out: DrawTextA may change the rectangle (for example with DT_CALCRECT it receives
// the size the text needs), and the result is written back. The answer is the text height, or 0
// for a null context or text.
int drawText(DeviceContext dc, const char* text, int length, Rect& area, uint32_t format) {
    if (!dc || !text)
        return 0;
    RECT r = rectOf(area);
    int height = DrawTextA(dcOf(dc), text, length, &r, format);
    area = fromRect(r);
    return height;
}

// ---- bitmaps and pixel copies ----

DrawObject createCompatibleBitmap(DeviceContext dc, int width, int height) {
    return fromObject(CreateCompatibleBitmap(dcOf(dc), width, height));
}

// One plane of one bit per pixel; with no initial bits the contents start undefined.
DrawObject createMonoBitmap(int width, int height) {
    return fromObject(CreateBitmap(width, height, 1, 1, nullptr));
}

DrawObject loadBitmapResource(Module module, int id) {
    if (!module)
        return nullptr;
    // MAKEINTRESOURCEA takes a 16-bit ordinal, so only the low word of id is used: id 0x10001
    // loads resource 1.
    return fromObject(LoadBitmapA(as<HINSTANCE>(module), MAKEINTRESOURCEA(id & 0xFFFF)));
}

// GetObjectA answers 0 for a handle it cannot describe, and then out is left unchanged.
bool describeBitmap(DrawObject bitmap, BitmapDescription& out) {
    BITMAP description{};
    if (!bitmap || GetObjectA(objectOf(bitmap), sizeof description, &description) == 0)
        return false;
    out.type = description.bmType;
    out.width = description.bmWidth;
    out.height = description.bmHeight;
    out.widthBytes = description.bmWidthBytes;
    out.planes = description.bmPlanes;
    out.bitsPerPixel = description.bmBitsPixel;
    out.bits = description.bmBits;
    return true;
}

// Only the target is checked for null; source and rasterOperation are passed to BitBlt as they
// are.
bool copyPixels(DeviceContext target, int x, int y, int width, int height, DeviceContext source,
                int sourceX, int sourceY, uint32_t rasterOperation) {
    return target && BitBlt(dcOf(target), x, y, width, height, dcOf(source), sourceX, sourceY,
                            rasterOperation);
}

// Both calls ignore their arguments, so they can be made any number of times and in any order.
void registerBitmapResources(Module, const BitmapResource*, size_t) {}

void unregisterBitmapResources(Module, const BitmapResource*) {}

// ---- libraries and the platform version ----

Module loadLibrary(const char* name) {
    // Each successful load adds a reference to the module, which freeLibrary takes away.
    return name ? as<Module>(LoadLibraryA(name)) : nullptr;
}

// The FARPROC from GetProcAddress comes back as void*; the caller casts it to the entry's real
// function type.
void* findEntry(Module module, const char* name) {
    if (!module || !name)
        return nullptr;
    return as<void*>(GetProcAddress(as<HMODULE>(module), name));
}

bool freeLibrary(Module module) {
    return module && FreeLibrary(as<HMODULE>(module));
}

bool queryPlatformVersion(uint32_t& platformId) {
    OSVERSIONINFOEXA version{};
    // Setting the size of the extended record tells GetVersionExA to fill the extended fields as
    // well.
    version.dwOSVersionInfoSize = sizeof version; // 156 bytes
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The A call is declared with the basic record, so the extended record is passed by a cast;
    // the deprecation warning is silenced around it.
    BOOL ok = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
#pragma GCC diagnostic pop
    if (!ok)
        return false;
    platformId = version.dwPlatformId;
    return true;
}

// FROM_ADDRESS takes the argument as any address inside a loaded module; UNCHANGED_REFCOUNT adds
// no reference, so the result must not be passed to freeLibrary.
Module moduleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return as<Module>(module);
}

// ---- windows ----

bool registerWindowClass(const WindowClassDescription& d) {
    // Fields not set stay zero: no icon, no menu and no extra class or window bytes.
    // RegisterClassA answers 0 on failure, for example when the name is already registered for
    // that module.
    WNDCLASSA windowClass{};
    windowClass.style = d.style;
    // The procedure must have the WNDPROC signature and calling convention, since Windows calls it
    // directly.
    windowClass.lpfnWndProc = as<WNDPROC>(d.procedure);
    windowClass.hInstance = as<HINSTANCE>(d.module);
    windowClass.hCursor = as<HCURSOR>(d.cursor);
    windowClass.hbrBackground = as<HBRUSH>(d.background);
    windowClass.lpszClassName = d.name;
    return RegisterClassA(&windowClass) != 0;
}

bool unregisterWindowClass(const char* name, Module module) {
    return name && UnregisterClassA(name, as<HINSTANCE>(module));
}

Window createWindow(uint32_t extendedStyle, const char* className, const char* title,
                    uint32_t style, int x, int y, int width, int height, Window parent,
                    Module module) {
    // No menu or creation parameter is passed, so the window's WM_CREATE gets a null creation
    // pointer.
    return as<Window>(CreateWindowExA(extendedStyle, className, title, style, x, y, width, height,
                                      windowOf(parent), nullptr, as<HINSTANCE>(module), nullptr));
}

bool destroyWindow(Window window) {
    return window && DestroyWindow(windowOf(window));
}

// SetWindowLongPtrA answers the previous value, so 0 comes back both for a null window and when
// nothing was stored before.
intptr_t setWindowUserData(Window window, intptr_t value) {
    return window ? SetWindowLongPtrA(windowOf(window), GWLP_USERDATA, value) : 0;
}

intptr_t windowUserData(Window window) {
    return window ? GetWindowLongPtrA(windowOf(window), GWLP_USERDATA) : 0;
}

// The previous procedure is returned; keeping it lets the new procedure forward messages to it
// through callWindowProcedure.
WindowProcedure setWindowProcedure(Window window, WindowProcedure procedure) {
    if (!window || !procedure)
        return nullptr;
    return as<WindowProcedure>(
        SetWindowLongPtrA(windowOf(window), GWLP_WNDPROC, as<LONG_PTR>(procedure)));
}

intptr_t callWindowProcedure(WindowProcedure procedure, Window window, uint32_t message,
                             uintptr_t wParam, intptr_t lParam) {
    if (!procedure)
        return 0;
    // CallWindowProcA is used rather than a direct call because the stored procedure value need
    // not be a plain function address.
    return CallWindowProcA(as<WNDPROC>(procedure), windowOf(window), message, wParam, lParam);
}

intptr_t defaultWindowProcedure(Window window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    return DefWindowProcA(windowOf(window), message, wParam, lParam);
}

// SendMessageA waits until the window procedure has handled the message and answers its result.
intptr_t sendMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return window ? SendMessageA(windowOf(window), message, wParam, lParam) : 0;
}

bool postMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // PostMessageA queues the message and returns at once; the window's thread receives it through
    // its message loop.
    return PostMessageA(windowOf(window), message, wParam, lParam);
}

// GetWindowRect answers in screen coordinates and includes the window's frame.
bool windowRect(Window window, Rect& out) {
    RECT r{};
    if (!window || !GetWindowRect(windowOf(window), &r))
        return false;
    out = fromRect(r);
    return true;
}

Window parentWindow(Window window) {
    return window ? as<Window>(GetParent(windowOf(window))) : nullptr;
}

uint32_t windowStyle(Window window) {
    return window ? uint32_t(GetWindowLongA(windowOf(window), GWL_STYLE)) : 0;
}

// The answer is the number of characters copied without the terminator, or 0 on failure or for
// null arguments.
int windowClassName(Window window, char* out, int capacity) {
    return (window && out) ? GetClassNameA(windowOf(window), out, capacity) : 0;
}

int windowText(Window window, char* out, int capacity) {
    return (window && out) ? GetWindowTextA(windowOf(window), out, capacity) : 0;
}

bool resizeWindow(Window window, int width, int height) {
    // SWP_NOMOVE keeps the current position, so the 0, 0 coordinates are ignored.
    return window && SetWindowPos(windowOf(window), nullptr, 0, 0, width, height, SWP_NOMOVE);
}

// A null window on either side stands for the screen. The points are converted in place, and
// MapWindowPoints packs the horizontal offset into the low word and the vertical offset into the
// high word.
int mapWindowPoints(Window from, Window to, Point* points, int count) {
    if (!points)
        return 0;
    return MapWindowPoints(windowOf(from), windowOf(to), reinterpret_cast<POINT*>(points),
                           UINT(count));
}

Window setKeyboardFocus(Window window) {
    // A null window takes the keyboard focus away; the window that had the focus is returned.
    return as<Window>(SetFocus(windowOf(window)));
}

// ---- painting ----

bool updateRect(Window window, Rect& out) {
    RECT r{};
    // FALSE means the update region is not erased here. On failure out is zeroed, so a caller
    // never reads stale coordinates.
    if (!window || !GetUpdateRect(windowOf(window), &r, FALSE)) {
        out = {0, 0, 0, 0};
        return false;
    }
    out = fromRect(r);
    return true;
}

bool invalidateRect(Window window, const Rect* area) {
    if (!window)
        return false;
    // A null area invalidates the whole client area; TRUE in both calls marks the background for
    // erasing, which beginPaint then reports as erase.
    if (!area)
        return InvalidateRect(windowOf(window), nullptr, TRUE);
    RECT r = rectOf(*area);
    return InvalidateRect(windowOf(window), &r, TRUE);
}

DeviceContext beginPaint(Window window, PaintRecord& paint) {
    // Placement new builds the PAINTSTRUCT inside the caller's record, so no allocation is needed;
    // endPaint reads it back from the same bytes and needs the record this call filled.
    auto* native = new (paint.backendData) PAINTSTRUCT{};
    HDC dc = BeginPaint(windowOf(window), native);
    paint.deviceContext = as<DeviceContext>(dc);
    paint.erase = native->fErase != 0;
    paint.paintArea = fromRect(native->rcPaint);
    return paint.deviceContext;
}

bool endPaint(Window window, const PaintRecord& paint) {
    // The record must be the one beginPaint filled, since EndPaint reads the PAINTSTRUCT that
    // beginPaint built there.
    auto* native = reinterpret_cast<const PAINTSTRUCT*>(paint.backendData);
    return EndPaint(windowOf(window), native);
}

// ---- message queue ----

bool peekMessage(Message& out, Window window, uint32_t firstMessage, uint32_t lastMessage,
                 uint32_t flags) {
    MSG message{};
    // A null window takes messages for any window of the calling thread; flags such as PM_REMOVE
    // decide whether the message leaves the queue.
    if (!PeekMessageA(&message, windowOf(window), firstMessage, lastMessage, flags))
        return false;
    out.window = as<Window>(message.hwnd);
    out.message = message.message;
    out.wParam = message.wParam;
    out.lParam = message.lParam;
    out.time = message.time;
    out.cursor = {message.pt.x, message.pt.y};
    return true;
}

intptr_t dispatchMessage(const Message& message) {
    // Rebuilds a MSG from the toolkit record; DispatchMessageA calls the window's procedure and
    // answers its result.
    MSG native{};
    native.hwnd = windowOf(message.window);
    native.message = message.message;
    native.wParam = message.wParam;
    native.lParam = message.lParam;
    native.time = message.time;
    native.pt = {message.cursor.x, message.cursor.y};
    return DispatchMessageA(&native);
}

uint32_t messageTime() {
    return uint32_t(GetMessageTime());
}

int processWindowEvents() {
    // No events are handled here, so the answer is always 0.
    return 0; // the host's message loop dispatches the window's messages
}

// ---- popup menus ----

Menu createPopupMenu() {
    return as<Menu>(CreatePopupMenu());
}

// With MF_POPUP in flags, idOrSubmenu is a submenu handle; otherwise it is the item's command id.
bool appendMenuItem(Menu menu, uint32_t flags, uintptr_t idOrSubmenu, const char* text) {
    return menu && AppendMenuA(as<HMENU>(menu), flags, idOrSubmenu, text);
}

bool trackPopupMenu(Menu menu, uint32_t flags, int x, int y, Window owner) {
    // The call blocks in the menu's own modal loop until the menu closes; its answer is reduced to
    // true or false.
    return menu && TrackPopupMenu(as<HMENU>(menu), flags, x, y, 0, windowOf(owner), nullptr);
}

bool destroyMenu(Menu menu) {
    return menu && DestroyMenu(as<HMENU>(menu));
}

// ---- cursor, keys, metrics, clock ----

bool cursorPosition(Point& out) {
    POINT p{};
    if (!GetCursorPos(&p))
        return false;
    out = {p.x, p.y};
    return true;
}

Cursor currentCursor() {
    return as<Cursor>(GetCursor());
}

Cursor setCursor(Cursor cursor) {
    return as<Cursor>(SetCursor(as<HCURSOR>(cursor)));
}

Cursor systemCursor(int id) {
    // A null instance loads the system's predefined cursors, such as IDC_ARROW.
    return as<Cursor>(LoadCursorA(nullptr, MAKEINTRESOURCEA(id)));
}

int16_t asyncKeyState(int key) {
    // The high bit is set while the key is down.
    return GetAsyncKeyState(key);
}

int systemMetric(int index) {
    return GetSystemMetrics(index);
}

uint32_t tickCount() {
    // The count wraps after about 49.7 days, so elapsed time must be taken as a difference, as
    // pumpMessages does.
    return GetTickCount();
}

void sleepFor(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t doubleClickTime() {
    return GetDoubleClickTime();
}

// ---- OLE, drop registration, dropped data ----

int32_t oleInitialize() {
    // Answers an HRESULT; each successful call is paired with oleUninitialize on the same thread,
    // and registerDropTarget needs OLE initialized first.
    return OleInitialize(nullptr);
}

void oleUninitialize() {
    OleUninitialize();
}

int32_t registerDropTarget(Window window, DropTargetInterface* target) {
    // The drop-target interface has the published interface's layout and calling convention.
    return RegisterDragDrop(windowOf(window), reinterpret_cast<IDropTarget*>(target));
}

int32_t revokeDropTarget(Window window) {
    return RevokeDragDrop(windowOf(window));
}

int32_t queryDataFormat(DataObject data, const FormatDescription& format) {
    // A null data object answers E_POINTER; otherwise S_OK means the format can be fetched.
    if (!data)
        return E_POINTER;
    FORMATETC native = formatOf(format);
    return reinterpret_cast<IDataObject*>(data)->QueryGetData(&native);
}

int32_t fetchData(DataObject data, const FormatDescription& format, StorageMedium& out) {
    // out is reset first, so a failed fetch leaves it empty.
    out = {};
    if (!data)
        return E_POINTER;
    FORMATETC native = formatOf(format);
    STGMEDIUM medium{};
    HRESULT result = reinterpret_cast<IDataObject*>(data)->GetData(&native, &medium);
    if (FAILED(result))
        return result;
    out.medium = medium.tymed;
    // hGlobal is read out of the medium's handle union whatever the medium type is; the caller
    // takes over the medium and its releaseObject.
    out.memory = medium.hGlobal;
    out.releaseObject = medium.pUnkForRelease;
    return result;
}

void releaseInterface(void* unknown) {
    if (unknown)
        static_cast<IUnknown*>(unknown)->Release();
}

void* lockMemory(MemoryHandle memory) {
    // Each lock is paired with unlockMemory, and the pointer is only used until then.
    return memory ? GlobalLock(memory) : nullptr;
}

size_t memorySize(MemoryHandle memory) {
    return memory ? GlobalSize(memory) : 0;
}

bool unlockMemory(MemoryHandle memory) {
    return memory && GlobalUnlock(memory);
}

MemoryHandle freeMemory(MemoryHandle memory) {
    // GlobalFree answers null on success and the handle itself on failure.
    return memory ? GlobalFree(memory) : nullptr;
}

uint32_t droppedFileName(MemoryHandle drop, uint32_t index, char* out, uint32_t capacity) {
    // Index 0xFFFFFFFF answers the number of dropped files, and a null buffer answers the length a
    // name needs, without its terminator.
    return drop ? DragQueryFileA(static_cast<HDROP>(drop), index, out, capacity) : 0;
}

// name is in and out: it holds the link's path on entry and the target's path on success. COM must
// be initialized on the thread.
bool resolveShellLink(char* name, uint32_t capacity) {
    if (!name || capacity == 0)
        return false;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        link->Release();
        return false;
    }
    WCHAR wide[2048];
    // The wide buffer holds 2048 characters; a longer name fails the conversion and the function
    // answers false.
    bool ok = MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 2048) > 0;
    // Each step runs only if the one before it succeeded, and both interfaces are released on
    // every path after QueryInterface.
    ok = ok && SUCCEEDED(file->Load(wide, STGM_READ));
    // No user interface, any match, 500 ms of searching.
    ok = ok && SUCCEEDED(link->Resolve(nullptr, 0x01F40003));
    // SLGP_SHORTPATH asks for the short (8.3) form of the target path.
    ok = ok && SUCCEEDED(link->GetPath(name, int(capacity), nullptr, SLGP_SHORTPATH));
    file->Release();
    link->Release();
    return ok;
}

// ---- what the real-window tests drive ----

namespace win32test {

namespace {

// Hands every message to the default handling; the test host window needs no behavior of its own.
LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

Window createTopLevelWindow(int x, int y, int width, int height) {
    // The class is registered once per process; a failed registration leaves the flag false, so
    // the next call tries again.
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!registered) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = hostProcedure;
        windowClass.hInstance = instance;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = "KestruneTestHost";
        registered = RegisterClassA(&windowClass) != 0;
    }
    // WS_EX_TOPMOST keeps the window above others, so input sent at its screen position reaches
    // it.
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "KestruneTestHost", "Host",
                                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height,
                                  nullptr, nullptr, instance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        // UpdateWindow sends WM_PAINT directly when the update region is not empty, so the window
        // is painted before this returns.
        UpdateWindow(window);
    }
    return as<Window>(window);
}

int pumpMessages(uint32_t milliseconds) {
    int handled = 0;
    // end wraps with GetTickCount, and the loop test takes the difference as signed: with end 5
    // and the count at 0xFFFFFFF0 the difference is 21, so the wait goes on. With 0 milliseconds
    // the queue is drained once with no sleep.
    DWORD end = GetTickCount() + milliseconds;
    do {
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // TranslateMessage turns key messages into character messages before dispatch.
            TranslateMessage(&message);
            DispatchMessageA(&message);
            ++handled;
        }
        if (milliseconds)
            Sleep(5);
    } while (int32_t(end - GetTickCount()) > 0);
    return handled;
}

bool pressAt(int x, int y) {
    // The press carries no coordinates, so the cursor is moved first and the button goes down at
    // x, y in screen coordinates.
    if (!SetCursorPos(x, y))
        return false;
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    return SendInput(1, &input, sizeof input) == 1;
}

bool releaseButton() {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(1, &input, sizeof input) == 1;
}

ColorValue windowPixel(Window window, int x, int y) {
    // GetDC gives the client area, so x and y are client coordinates; a failed read answers
    // GetPixel's own invalid value.
    HDC dc = GetDC(windowOf(window));
    if (!dc)
        return invalidColor;
    COLORREF pixel = GetPixel(dc, x, y);
    ReleaseDC(windowOf(window), dc);
    return pixel;
}

Window firstChildWindow(Window parent) {
    // GW_CHILD answers the child at the top of the z-order, or null when there is none.
    return as<Window>(GetWindow(windowOf(parent), GW_CHILD));
}

} // namespace win32test

} // namespace kestrune::platform
