// Software backend: device contexts, drawing objects, primitives and pixel copies.
//
// Implements: 24-bit colour and one-bit surfaces; memory, window, paint and screen contexts with
// the default objects of a new context (black pen, white brush, system font, a 1 x 1 one-bit
// bitmap in memory contexts); pens (solid, dotted 3 on 3 off, null, any width: wider pens draw
// round-ended solid strokes), solid and null brushes, all sixteen pen mixes; lines that leave out
// their end point, polylines, even-odd polygons, rectangles filled by brush, ellipses, arcs and
// pies (counter-clockwise from the start to the end direction), pixels, flood fill (surface and
// border); rectangular clip regions; pixel copies with any raster operation on solid brushes and
// the one-bit <-> colour rules (colour to one bit: the source's background colour becomes 1;
// one bit to colour: 1 becomes the target's background colour, 0 its text colour); the
// constant-opacity blend and the key-colour transparent copy of the image library.
// Not yet: hatched and pattern brushes, complex clip regions, world transforms, dash styles other
// than dotted, per-pixel alpha.
#include "platform/soft/SoftInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace kestrune::platform {

namespace {

// Used by angleOf and inSweep, which keep every direction in the range [0, 2π).
constexpr double pi = 3.14159265358979323846;

// When the boxes do not overlap, right and bottom are raised to left and top, so the result is
// empty rather than negative. For example, {0,0,10,10} with {20,0,30,10} gives left 20 and right
// 10, which is clamped to {20,0,20,10}.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Half-open test: right and bottom are outside. A box of {0,0,10,10} holds x and y from 0 to 9.
bool inside(const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// A pen mix: bit (2 * pen + destination) of (mix - 1) gives each result bit.
uint32_t applyMix(int mix, uint32_t destination, uint32_t pen, uint32_t mask) {
    // Mixes 1..16 become a 4-bit table, and all 24 colour bits are combined at once. Bit 0 is pen
    // 0 with destination 0, bit 1 is pen 0 with destination 1, bit 2 is pen 1 with destination 0,
    // and bit 3 is pen 1 with destination 1. Mix 13 gives table 12 (bits 2 and 3), so the result
    // is the pen. Mix 7 gives table 6, so the result is pen XOR destination. Mix 1 gives 0 and mix
    // 16 gives all ones, and the mask trims either to 24 bits or 1 bit.
    unsigned table = unsigned(mix - 1) & 15u;
    uint32_t result = 0;
    if (table & 1u)
        result |= ~pen & ~destination;
    if (table & 2u)
        result |= ~pen & destination;
    if (table & 4u)
        result |= pen & ~destination;
    if (table & 8u)
        result |= pen & destination;
    return result & mask;
}

// A raster operation of a pixel copy: bit (4 * pattern + 2 * source + destination) of its code.
uint32_t applyRaster(uint32_t operation, uint32_t destination, uint32_t source, uint32_t pattern,
                     uint32_t mask) {
    // The third byte of the operation code is the truth table. Table 0xCC sets bits 2, 3, 6 and 7,
    // all with source 1, so the result is the source. Table 0xF0 yields the pattern. Table 0x66
    // (bits 1, 2, 5, 6) yields source XOR destination.
    unsigned table = (operation >> 16) & 0xFFu;
    uint32_t result = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(table & (1u << bit)))
            continue;
        uint32_t p = (bit & 4u) ? pattern : ~pattern;
        uint32_t s = (bit & 2u) ? source : ~source;
        uint32_t d = (bit & 1u) ? destination : ~destination;
        result |= p & s & d;
    }
    return result & mask;
}

// ---- stroke and fill helpers ----

struct Painter {
    DeviceContext dc;
    // Null for screen contexts, for memory contexts without a bitmap and for contexts whose window
    // is gone. Every drawing call checks usable() before touching it.
    Surface* surface;
    // The surface bounds cut down by the system clip and the context's clip, computed once at
    // construction. A clip changed later is not seen by an existing Painter.
    Rect area;

    // Building a Painter goes through surfaceOf. For window and paint contexts this already flags
    // the top-level native window as needing presentation, even if nothing is drawn afterwards.
    explicit Painter(DeviceContext context)
        : dc(context), surface(surfaceOf(context)), area(drawableArea(context)) {}
    bool usable() const { return surface != nullptr; }

    // Honours the context's mix mode. On a one-bit surface the colour is first reduced with monoOf
    // and mixed under a 1-bit mask. Pixels outside the drawable area are dropped.
    void mixPixel(int x, int y, ColorValue color) {
        if (!inside(area, x, y))
            return;
        uint32_t& pixel = surface->at(x, y);
        if (surface->mono)
            pixel = applyMix(dc->mix, pixel, monoOf(color), 1u);
        else
            pixel = applyMix(dc->mix, pixel, color & 0xFFFFFFu, 0xFFFFFFu);
    }
    // Stores the colour directly, ignoring the mix mode. fillRect, setPixel and floodFill use
    // this, so brush fills always overwrite.
    void putPixel(int x, int y, ColorValue color) {
        if (!inside(area, x, y))
            return;
        surface->at(x, y) = surface->mono ? monoOf(color) : (color & 0xFFFFFFu);
    }
};

// The defaults describe an invisible pen, which is what penShape returns for a missing or null
// pen.
struct PenShape {
    bool visible = false;
    bool dotted = false;
    int width = 1;
    ColorValue color = 0;
};

PenShape penShape(DeviceContext dc) {
    PenShape shape;
    DrawObject pen = dc->pen;
    if (!pen || pen->pen.style == penNull)
        return shape;
    shape.visible = true;
    // Only the x part of the width is read, and a width of 0 or less becomes 1.
    shape.width = std::max(1, pen->pen.width.x);
    // A dotted style on a pen wider than 1 is drawn solid. Every style other than dot and null is
    // also drawn solid.
    shape.dotted = pen->pen.style == penDot && shape.width == 1;
    shape.color = pen->pen.color;
    return shape;
}

// On false, out is left untouched. Only the brush colour is read, so any non-null brush paints as
// a solid colour.
bool brushColor(DeviceContext dc, ColorValue& out) {
    DrawObject brush = dc->brush;
    if (!brush || brush->nullBrush)
        return false;
    out = brush->brush.color;
    return true;
}

// Pixels of a stroke, each mixed once even where the round pen overlaps itself.
class StrokeMask {
public:
    // Duplicates are allowed here and removed in paint.
    void add(int x, int y) { points_.push_back({x, y}); }
    void addDisc(int cx, int cy, int width) {
        // Pixel centres inside the pen's round end, which leaves out the corners of the square
        // (a 3-pixel pen stamps a plus, as the platform's round caps do).
        double radius = width / 2.0;
        // The limit trims the corners of the square. For width 2 it is 1 - 0.5 = 0.5, so only
        // offsets (±0.5, ±0.5) pass, giving a 2 x 2 block. For width 4 it is 4 - 1 = 3, giving a 4
        // x 4 block without its corners (12 pixels).
        double limit = radius * radius - width / 4.0;
        int reach = width / 2 + 1;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                // Even widths sample at half-pixel offsets, so the disc is centred between pixels.
                // For width 2 it covers dx and dy of -1 and 0, which lies up and left of (cx, cy).
                double ox = dx + ((width % 2) ? 0.0 : 0.5);
                double oy = dy + ((width % 2) ? 0.0 : 0.5);
                if (ox * ox + oy * oy <= limit + 1e-9)
                    add(cx + dx, cy + dy);
            }
    }
    // Sorting by row then column and collapsing equal neighbours mixes each pixel exactly once.
    // This matters for mixes such as XOR, where a second mix would undo the first.
    void paint(Painter& painter, ColorValue color) {
        std::sort(points_.begin(), points_.end(), [](const Point& a, const Point& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        auto last = std::unique(points_.begin(), points_.end(), [](const Point& a, const Point& b) {
            return a.x == b.x && a.y == b.y;
        });
        for (auto it = points_.begin(); it != last; ++it)
            painter.mixPixel(it->x, it->y, color);
    }

private:
    std::vector<Point> points_;
};

// One segment from (x0, y0) towards (x1, y1), the end point left out for thin pens.
void strokeSegment(Painter& painter, const PenShape& pen, int x0, int y0, int x1, int y1,
                   bool includeEnd) {
    // Bresenham for all directions: dy is kept negative, and the error term decides per step
    // whether x, y or both advance. For (0,0) to (3,1): dx 3, dy -1, error 2, visiting (0,0),
    // (1,0), (2,1) and (3,1). A thin pen with includeEnd false stops before (3,1).
    int dx = std::abs(x1 - x0);
    int dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1;
    int sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    int x = x0;
    int y = y0;
    StrokeMask wide;
    for (;;) {
        bool atEnd = x == x1 && y == y1;
        // Only thin pens leave out the end pixel. Wide pens always stamp a disc there, giving
        // round caps at both ends. A zero-length thin segment without includeEnd draws nothing.
        if (atEnd && !includeEnd && pen.width == 1)
            break;
        if (pen.width > 1) {
            wide.addDisc(x, y, pen.width);
        } else {
            // The dash phase lives on the context and counts every pixel visited, solid or dotted.
            // Phases 0–2 mod 6 are drawn and 3–5 skipped, so consecutive lineTo calls continue the
            // pattern until moveTo resets it.
            bool on = !pen.dotted || (painter.dc->dashPhase % 6) < 3;
            if (on)
                painter.mixPixel(x, y, pen.color);
            ++painter.dc->dashPhase;
        }
        if (atEnd)
            break;
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
    // Wide strokes are collected first and mixed together. Overlapping discs along the line would
    // otherwise mix shared pixels several times.
    if (pen.width > 1)
        wide.paint(painter, pen.color);
}

// ---- ellipses ----

struct EllipseShape {
    // Measured on pixel edges: box 0..10 gives a centre of 5 and a radius of 5.
    double centreX, centreY, radiusX, radiusY;
    int left, top, right, bottom; // pixel bounds, right and bottom outside
    // Set when either side spans one pixel or less. Every drawing path checks it before scanning.
    bool empty;
};

// Corners may come in either order and are swapped so that left ≤ right and top ≤ bottom.
EllipseShape ellipseIn(int left, int top, int right, int bottom) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    EllipseShape e{};
    e.left = left;
    e.top = top;
    e.right = right;
    e.bottom = bottom;
    e.empty = right - left <= 1 || bottom - top <= 1; // the platform draws no 1-pixel ellipse
    e.centreX = (left + right) / 2.0;
    e.centreY = (top + bottom) / 2.0;
    e.radiusX = (right - left) / 2.0;
    e.radiusY = (bottom - top) / 2.0;
    return e;
}

bool insideEllipse(const EllipseShape& e, int x, int y, double shrink = 0.0) {
    double rx = e.radiusX - shrink;
    double ry = e.radiusY - shrink;
    if (rx <= 0.0 || ry <= 0.0)
        return false;
    double nx = (x + 0.5 - e.centreX) / rx;
    double ny = (y + 0.5 - e.centreY) / ry;
    return nx * nx + ny * ny <= 1.0 + 1e-9;
}

// For wide pens, the ring lies between the ellipse and the ellipse shrunk by the pen width. For
// thin pens, it is every inside pixel with at least one of its four neighbours outside, a
// one-pixel border.
bool onOutline(const EllipseShape& e, int x, int y, int width) {
    if (!insideEllipse(e, x, y))
        return false;
    if (width > 1)
        return !insideEllipse(e, x, y, width);
    return !insideEllipse(e, x - 1, y) || !insideEllipse(e, x + 1, y) ||
           !insideEllipse(e, x, y - 1) || !insideEllipse(e, x, y + 1);
}

// Screen y grows downwards, so y is flipped and angles turn counter-clockwise on screen. A point
// straight above the centre gives π/2, and negative results are moved into [0, 2π).
double angleOf(const EllipseShape& e, double x, double y) {
    double a = std::atan2(e.centreY - y, x - e.centreX);
    return a < 0 ? a + 2 * pi : a;
}

// True when the direction of the pixel lies on the counter-clockwise sweep from start to end.
bool inSweep(double angle, double start, double end) {
    // Adding 4π keeps the fmod arguments positive for inputs in [0, 2π). With start 3π/2 and end
    // π/2 the span is π. Angle 0 then has offset π/2 and is inside the sweep, while angle π has
    // offset 3π/2 and is not, so the sweep runs from the bottom through the right to the top.
    double span = std::fmod(end - start + 4 * pi, 2 * pi);
    if (span < 1e-12)
        return true; // equal directions: the whole ellipse
    double offset = std::fmod(angle - start + 4 * pi, 2 * pi);
    return offset <= span + 1e-9;
}

enum class EllipseFigure { full, arc, pie };

// Fill first, then outline, then the pie's radii. The fill skips pixels the outline will take, so
// pen and brush never mix the same pixel twice.
void drawEllipseFigure(DeviceContext dc, EllipseFigure figure, int left, int top, int right,
                       int bottom, int startX, int startY, int endX, int endY) {
    Painter painter(dc);
    if (!painter.usable())
        return;
    PenShape pen = penShape(dc);
    ColorValue fill = 0;
    // Arcs are never filled. A null or missing brush leaves ellipses and pies unfilled too.
    bool filled = figure != EllipseFigure::arc && brushColor(dc, fill);
    // Without a pen a pie is one pixel smaller to the right and bottom; an ellipse keeps its
    // size (as the platform draws them).
    EllipseShape outer = ellipseIn(left, top, right, bottom);
    bool shrinks = !pen.visible && figure == EllipseFigure::pie;
    // Inner and outer differ only for pen-less pies. In every other case the fill uses the same
    // box as the outline, so the outline exclusion on the fill lines up with the drawn outline.
    EllipseShape inner = shrinks ? ellipseIn(left, top, right - 1, bottom - 1) : outer;
    if (outer.empty)
        return;
    // Both end directions are taken from the outer centre to the given points, which need not lie
    // on the ellipse. For a full ellipse the zero points are computed but unused, since sweep is
    // false.
    double start = angleOf(outer, startX, startY);
    double end = angleOf(outer, endX, endY);
    bool sweep = figure != EllipseFigure::full;

    if (filled && !inner.empty) {
        for (int y = inner.top; y < inner.bottom; ++y)
            for (int x = inner.left; x < inner.right; ++x) {
                if (!insideEllipse(inner, x, y))
                    continue;
                if (pen.visible && onOutline(inner, x, y, pen.width))
                    continue;
                // The sweep is tested at the pixel centre.
                if (sweep && !inSweep(angleOf(inner, x + 0.5, y + 0.5), start, end))
                    continue;
                painter.mixPixel(x, y, fill);
            }
    }
    if (!pen.visible)
        return;
    // Outline pixels are gathered into a StrokeMask and mixed once each with the pen colour.
    StrokeMask outline;
    for (int y = outer.top; y < outer.bottom; ++y)
        for (int x = outer.left; x < outer.right; ++x) {
            if (!onOutline(outer, x, y, pen.width))
                continue;
            if (sweep && !inSweep(angleOf(outer, x + 0.5, y + 0.5), start, end))
                continue;
            outline.add(x, y);
        }
    outline.paint(painter, pen.color);
    if (figure == EllipseFigure::pie) {
        // The two radii from the centre to the ends of the arc.
        int cx = int(std::floor(outer.centreX));
        int cy = int(std::floor(outer.centreY));
        for (double a : {start, end}) {
            // Each end point sits half a pixel inside the radius and is shifted into pixel
            // coordinates before rounding. For box 0,0,10,10 with start direction 0, the centre is
            // (5,5) and the end is lround(9) = 9, lround(4.5) = 5, so the radius runs from (5,5)
            // to (9,5).
            int ex = int(std::lround(outer.centreX + std::cos(a) * (outer.radiusX - 0.5) - 0.5));
            int ey = int(std::lround(outer.centreY - std::sin(a) * (outer.radiusY - 0.5) - 0.5));
            PenShape solid = pen;
            // Radii are always drawn solid, including their end pixel, even with a dotted pen.
            solid.dotted = false;
            strokeSegment(painter, solid, cx, cy, ex, ey, true);
        }
    }
}

// ---- polygons ----

void fillPolygon(Painter& painter, const Point* points, int count, ColorValue color) {
    // Reads points[0], so count must be at least 1; polygon only calls this with 3 or more.
    int minY = points[0].y;
    int maxY = points[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    minY = std::max(minY, painter.area.top);
    // Rows run up to maxY exclusive, so the row of the lowest vertex is not filled.
    maxY = std::min(maxY, painter.area.bottom);
    std::vector<double> crossings;
    // Pixels are sampled at their top-left corners, as the platform's polygon regions are.
    for (int y = minY; y < maxY; ++y) {
        double sampleY = y;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % count];
            // An edge counts only when it strictly straddles the sample line, with one end at or
            // above it and the other below. Horizontal edges never count, and a vertex on the line
            // is counted once.
            if ((a.y <= sampleY) == (b.y <= sampleY))
                continue;
            double t = (sampleY - a.y) / double(b.y - a.y);
            crossings.push_back(a.x + t * (b.x - a.x));
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings taken in pairs give the even-odd rule, so a region inside an even
        // number of edges is left empty.
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Pixels whose corners lie in [first, second): the top-left fill rule.
            int from = int(std::ceil(crossings[i]));
            int to = int(std::ceil(crossings[i + 1]));
            for (int x = from; x < to; ++x)
                painter.mixPixel(x, y, color);
        }
    }
}

// One-bit pixels read back as black or white only.
ColorValue toColor(const Surface& surface, uint32_t pixel) {
    return surface.mono ? (pixel ? 0xFFFFFFu : 0u) : pixel;
}

} // namespace

// ---- the world and its records ----

void Surface::resize(int newWidth, int newHeight, uint32_t fill) {
    // Row-major with a stride equal to the width. The top-left part common to the old and new
    // sizes is kept, and everything else takes the fill value.
    std::vector<uint32_t> next(size_t(newWidth) * size_t(newHeight), fill);
    for (int y = 0; y < std::min(height, newHeight); ++y)
        for (int x = 0; x < std::min(width, newWidth); ++x)
            next[size_t(y) * size_t(newWidth) + size_t(x)] = at(x, y);
    pixels.swap(next);
    width = newWidth;
    height = newHeight;
}

namespace {
// Made on first use and kept until releaseWindowSystem: static destructors may still draw.
World* worldInstance = nullptr;
} // namespace

// Created lazily on first use. Any call after releaseWindowSystem builds a new, empty World.
World& world() {
    if (!worldInstance)
        worldInstance = new World;
    return *worldInstance;
}

void releaseWindowSystem() {
    shutdownFonts();
    releaseResourceTables();
    World* w = worldInstance;
    // Clearing the pointer before deleting means any world() call made while the records are freed
    // gets a fresh World, not the one being torn down. Stock objects, system brushes and the
    // default bitmap are owned by the World and go with it.
    worldInstance = nullptr;
    if (!w)
        return;
    for (WindowRecord* window : w->windows)
        delete window;
    for (DrawObjectRecord* object : w->objects)
        delete object;
    for (DeviceContextRecord* dc : w->contexts)
        delete dc;
    for (MenuRecord* menu : w->menus)
        delete menu;
    for (MemoryRecord* block : w->memory)
        delete block;
    delete w;
}

// Stock objects, system brushes and the default bitmap are not in the objects set. They are found
// by a linear scan of their maps, so these objects also pass as valid.
bool isObject(DrawObject object) {
    if (!object)
        return false;
    World& w = world();
    if (w.objects.count(object) || object == w.defaultBitmap.get())
        return true;
    for (auto& entry : w.stock)
        if (entry.second.get() == object)
            return true;
    for (auto& entry : w.systemBrushes)
        if (entry.second.get() == object)
            return true;
    return false;
}

bool isContext(DeviceContext dc) {
    return dc && world().contexts.count(dc) != 0;
}

// Registering the record in the world makes it pass isObject and lets releaseWindowSystem free it.
// Allocation failure returns null.
DrawObject newObject(ObjectKind kind) {
    auto* object = new (std::nothrow) DrawObjectRecord;
    if (!object)
        return nullptr;
    object->kind = kind;
    world().objects.insert(object);
    return object;
}

namespace {

// Each code is built once and cached; an unknown code returns null and caches nothing. The stock
// flag makes deleteObject succeed without freeing and keeps selectObject from tying a bitmap to
// one context.
DrawObject stockRecord(int which) {
    World& w = world();
    auto found = w.stock.find(which);
    if (found != w.stock.end())
        return found->second.get();
    auto object = std::make_unique<DrawObjectRecord>();
    object->stock = true;
    switch (which) {
    case stockWhiteBrush:
    case stockBlackBrush:
    case stockNullBrush:
        object->kind = ObjectKind::brush;
        object->brush.color = which == stockWhiteBrush ? 0xFFFFFFu : 0u;
        object->nullBrush = which == stockNullBrush;
        break;
    case stockWhitePen:
    case stockBlackPen:
    case stockNullPen:
        object->kind = ObjectKind::pen;
        object->pen.style = which == stockNullPen ? penNull : penSolid;
        object->pen.width = {1, 0};
        object->pen.color = which == stockWhitePen ? 0xFFFFFFu : 0u;
        break;
    case stockSystemFont:
        object->kind = ObjectKind::font;
        object->font.height = 16;
        object->font.weight = weightBold;
        std::strcpy(object->font.faceName, "System");
        break;
    default:
        return nullptr;
    }
    DrawObject result = object.get();
    w.stock[which] = std::move(object);
    return result;
}

// A single 1 x 1 one-bit bitmap shared by every memory context. Being stock, any number of
// contexts can hold it at once.
DrawObject defaultBitmap() {
    World& w = world();
    if (!w.defaultBitmap) {
        w.defaultBitmap = std::make_unique<DrawObjectRecord>();
        w.defaultBitmap->kind = ObjectKind::bitmap;
        w.defaultBitmap->stock = true;
        w.defaultBitmap->surface.mono = true;
        w.defaultBitmap->surface.resize(1, 1, 0);
    }
    return w.defaultBitmap.get();
}

} // namespace

// Selection counts are kept on stock objects as well, so pen, brush and font counts always stay
// balanced with dropContext.
DeviceContext newContext(ContextKind kind, Window window) {
    auto* dc = new (std::nothrow) DeviceContextRecord;
    if (!dc)
        return nullptr;
    dc->kind = kind;
    dc->window = window;
    dc->pen = stockRecord(stockBlackPen);
    dc->brush = stockRecord(stockWhiteBrush);
    dc->font = stockRecord(stockSystemFont);
    dc->pen->selectCount++;
    dc->brush->selectCount++;
    dc->font->selectCount++;
    if (kind == ContextKind::memory)
        dc->bitmap = defaultBitmap();
    world().contexts.insert(dc);
    return dc;
}

// The context must be live. Its selected objects are not freed; their counts drop and a bitmap
// held by this context is released, so deleteObject can then free them.
void dropContext(DeviceContext dc) {
    dc->pen->selectCount--;
    dc->brush->selectCount--;
    dc->font->selectCount--;
    if (dc->bitmap && dc->bitmap->selectedInto == dc)
        dc->bitmap->selectedInto = nullptr;
    world().contexts.erase(dc);
    delete dc;
}

// Screen contexts and dead windows yield null, so most drawing calls on them succeed without
// drawing. The walk up to the top-level window finds the native window whose contents may now
// change.
Surface* surfaceOf(DeviceContext dc) {
    if (!isContext(dc))
        return nullptr;
    switch (dc->kind) {
    case ContextKind::memory:
        return dc->bitmap ? &dc->bitmap->surface : nullptr;
    case ContextKind::window:
    case ContextKind::paint: {
        if (!isWindow(dc->window))
            return nullptr;
        // Drawing may change what a native window shows.
        Window top = dc->window;
        while (top->parent)
            top = top->parent;
        if (top->native)
            top->presentPending = true;
        return &dc->window->surface;
    }
    case ContextKind::screen:
        return nullptr;
    }
    return nullptr;
}

// The context must point to a live record, because its clip fields are read even when it has no
// surface (the area is then 0 x 0).
Rect drawableArea(DeviceContext dc) {
    Surface* surface = surfaceOf(dc);
    Rect area{0, 0, surface ? surface->width : 0, surface ? surface->height : 0};
    if (dc->hasSystemClip)
        area = intersect(area, dc->systemClip);
    if (dc->hasClip)
        area = intersect(area, dc->clip);
    return area;
}

// ---- device contexts and drawing objects ----

DeviceContext createMemoryDC(DeviceContext compatibleWith) {
    // The other context is only validated. The new context is always a memory context holding the
    // one-bit default bitmap.
    trace("createMemoryDC");
    if (compatibleWith && !isContext(compatibleWith))
        return nullptr;
    return newContext(ContextKind::memory, nullptr);
}

bool deleteMemoryDC(DeviceContext dc) {
    trace("deleteMemoryDC");
    // Only memory contexts are accepted; window, paint and screen contexts are refused.
    if (!isContext(dc) || dc->kind != ContextKind::memory)
        return false;
    dropContext(dc);
    return true;
}

DrawObject currentObject(DeviceContext dc, int kind) {
    trace("currentObject");
    if (!isContext(dc))
        return nullptr;
    switch (kind) {
    case objectPen:
        return dc->pen;
    case objectBrush:
        return dc->brush;
    case objectFont:
        return dc->font;
    case objectBitmap:
        return dc->bitmap;
    default:
        return nullptr;
    }
}

// Returns the previously selected object of that kind, or null on failure. Pens, brushes and fonts
// move a selection count from the old object to the new one, so reselecting the same object leaves
// its count unchanged.
DrawObject selectObject(DeviceContext dc, DrawObject object) {
    trace("selectObject");
    if (!isContext(dc) || !isObject(object))
        return nullptr;
    DrawObject* slot = nullptr;
    switch (object->kind) {
    case ObjectKind::pen:
        slot = &dc->pen;
        break;
    case ObjectKind::brush:
        slot = &dc->brush;
        break;
    case ObjectKind::font:
        slot = &dc->font;
        break;
    case ObjectKind::bitmap: {
        // A bitmap lives in one memory context at a time.
        if (dc->kind != ContextKind::memory)
            return nullptr;
        // A non-stock bitmap already held by another memory context is refused. Stock bitmaps can
        // sit in several contexts.
        if (!object->stock && object->selectedInto && object->selectedInto != dc)
            return nullptr;
        DrawObject previous = dc->bitmap;
        if (previous && previous->selectedInto == dc)
            previous->selectedInto = nullptr;
        dc->bitmap = object;
        if (!object->stock)
            object->selectedInto = dc;
        return previous;
    }
    case ObjectKind::region:
        return nullptr;
    }
    DrawObject previous = *slot;
    // The slot is never null, since newContext fills the pen, brush and font and this function
    // only replaces them with valid objects.
    previous->selectCount--;
    *slot = object;
    object->selectCount++;
    return previous;
}

DrawObject stockObject(int which) {
    trace("stockObject");
    return stockRecord(which);
}

// Stock objects report success but survive. A selected object is refused and stays alive, so
// callers must select something else first.
bool deleteObject(DrawObject object) {
    trace("deleteObject");
    if (!isObject(object))
        return false;
    if (object->stock)
        return true;
    // Objects still selected into a context stay alive, as the platform does it.
    if (object->selectCount > 0 || object->selectedInto)
        return false;
    world().objects.erase(object);
    delete object;
    return true;
}

DrawObject createPen(const PenDescription& description) {
    trace("createPen");
    DrawObject pen = newObject(ObjectKind::pen);
    if (pen) {
        pen->pen = description;
        // Style values above null are replaced by solid. Values between solid and null are kept,
        // but penShape draws them solid unless they are the dot style.
        if (pen->pen.style > penNull)
            pen->pen.style = penSolid;
    }
    return pen;
}

DrawObject createBrush(const BrushDescription& description) {
    trace("createBrush");
    DrawObject brush = newObject(ObjectKind::brush);
    if (brush) {
        brush->brush = description;
        // Any other brush style keeps only its colour and paints solid.
        brush->nullBrush = description.style == 1; // BS_NULL
    }
    return brush;
}

DrawObject createSolidBrush(ColorValue color) {
    trace("createSolidBrush");
    DrawObject brush = newObject(ObjectKind::brush);
    if (brush)
        brush->brush = {brushSolid, color & 0xFFFFFFu, 0};
    return brush;
}

// One stock brush per colour index, cached. Button face is 240 grey, index 5 is white, and every
// other index is 192 grey.
DrawObject systemColorBrush(int systemColor) {
    trace("systemColorBrush");
    World& w = world();
    auto found = w.systemBrushes.find(systemColor);
    if (found != w.systemBrushes.end())
        return found->second.get();
    auto brush = std::make_unique<DrawObjectRecord>();
    brush->kind = ObjectKind::brush;
    brush->stock = true;
    ColorValue color = systemColor == systemColorButtonFace ? colorValue(240, 240, 240)
                       : systemColor == 5                   ? 0xFFFFFFu // window background
                                                            : colorValue(192, 192, 192);
    brush->brush = {brushSolid, color, 0};
    DrawObject result = brush.get();
    w.systemBrushes[systemColor] = std::move(brush);
    return result;
}

DrawObject createFont(const FontDescription& description) {
    trace("createFont");
    DrawObject font = newObject(ObjectKind::font);
    if (font)
        font->font = description;
    return font;
}

int setBackgroundMode(DeviceContext dc, int mode) {
    trace("setBackgroundMode");
    // Returns 0 for a bad context or mode, otherwise the previous mode.
    if (!isContext(dc) || (mode != backgroundOpaque && mode != backgroundTransparent))
        return 0;
    int previous = dc->backgroundMode;
    dc->backgroundMode = mode;
    return previous;
}

ColorValue setBackgroundColor(DeviceContext dc, ColorValue color) {
    trace("setBackgroundColor");
    if (!isContext(dc))
        return invalidColor;
    ColorValue previous = dc->background;
    dc->background = color & 0xFFFFFFu;
    return previous;
}

ColorValue backgroundColor(DeviceContext dc) {
    trace("backgroundColor");
    return isContext(dc) ? dc->background : invalidColor;
}

ColorValue setTextColor(DeviceContext dc, ColorValue color) {
    trace("setTextColor");
    if (!isContext(dc))
        return invalidColor;
    ColorValue previous = dc->text;
    dc->text = color & 0xFFFFFFu;
    return previous;
}

ColorValue textColor(DeviceContext dc) {
    trace("textColor");
    return isContext(dc) ? dc->text : invalidColor;
}

int setMixMode(DeviceContext dc, int mode) {
    trace("setMixMode");
    // Accepts the same 1..16 range that applyMix turns into its table.
    if (!isContext(dc) || mode < 1 || mode > 16)
        return 0;
    int previous = dc->mix;
    dc->mix = mode;
    return previous;
}

// The corners are sorted, so reversed coordinates still give a proper rectangle.
DrawObject createRectRegion(int left, int top, int right, int bottom) {
    trace("createRectRegion");
    DrawObject region = newObject(ObjectKind::region);
    if (region)
        region->region = {std::min(left, right), std::min(top, bottom), std::max(left, right),
                          std::max(top, bottom)};
    return region;
}

int selectClipRegion(DeviceContext dc, DrawObject region) {
    trace("selectClipRegion");
    if (!isContext(dc))
        return 0;
    if (!region) {
        dc->hasClip = false;
        return 2; // SIMPLEREGION
    }
    if (!isObject(region) || region->kind != ObjectKind::region)
        return 0;
    dc->hasClip = true;
    dc->clip = region->region; // the context keeps a copy
    Rect area = drawableArea(dc);
    // The result is measured against the surface bounds and the system clip as well, so a region
    // lying off the surface gives 1.
    return (area.right > area.left && area.bottom > area.top) ? 2 : 1; // SIMPLE or NULLREGION
}

// ---- primitives ----

bool moveTo(DeviceContext dc, int x, int y) {
    trace("moveTo");
    if (!isContext(dc))
        return false;
    // Resetting the phase starts every new line run at the beginning of the dotted pattern.
    dc->position = {x, y};
    dc->dashPhase = 0;
    return true;
}

// The position moves even when nothing is drawn, such as with no surface or a null pen. The end
// pixel is left out, so the next lineTo does not draw it twice.
bool lineTo(DeviceContext dc, int x, int y) {
    trace("lineTo");
    if (!isContext(dc))
        return false;
    Painter painter(dc);
    PenShape pen = penShape(dc);
    if (painter.usable() && pen.visible)
        strokeSegment(painter, pen, dc->position.x, dc->position.y, x, y, false);
    dc->position = {x, y};
    return true;
}

bool polyline(DeviceContext dc, const Point* points, int count) {
    trace("polyline");
    if (!isContext(dc) || !points || count < 2)
        return false;
    Painter painter(dc);
    PenShape pen = penShape(dc);
    if (!painter.usable() || !pen.visible)
        return true;
    // Segments share one dash pattern from phase 0. The context's phase is restored afterwards, so
    // a lineTo sequence is not disturbed. The current position is not moved.
    int savedPhase = dc->dashPhase;
    dc->dashPhase = 0;
    for (int i = 0; i + 1 < count; ++i)
        strokeSegment(painter, pen, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y,
                      false);
    dc->dashPhase = savedPhase;
    return true;
}

// The fill comes before the outline, and the outline closes the shape from the last point back to
// the first. With two points there is no fill, and the outline goes there and back. The dash phase
// is reset here and not restored.
bool polygon(DeviceContext dc, const Point* points, int count) {
    trace("polygon");
    if (!isContext(dc) || !points || count < 2)
        return false;
    Painter painter(dc);
    if (!painter.usable())
        return true;
    ColorValue fill = 0;
    if (count >= 3 && brushColor(dc, fill))
        fillPolygon(painter, points, count, fill);
    PenShape pen = penShape(dc);
    if (pen.visible) {
        dc->dashPhase = 0;
        for (int i = 0; i < count; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % count];
            strokeSegment(painter, pen, a.x, a.y, b.x, b.y, false);
        }
    }
    return true;
}

// Returns 0 for bad arguments and 1 otherwise, including for a null brush or no surface. Pixels
// are stored with putPixel, so the mix mode does not apply, and a reversed rectangle intersects to
// nothing.
int fillRect(DeviceContext dc, const Rect& area, DrawObject brush) {
    trace("fillRect");
    if (!isContext(dc) || !isObject(brush) || brush->kind != ObjectKind::brush)
        return 0;
    Painter painter(dc);
    if (!painter.usable() || brush->nullBrush)
        return 1;
    Rect r = intersect(area, painter.area);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            painter.putPixel(x, y, brush->brush.color);
    return 1;
}

bool ellipse(DeviceContext dc, int left, int top, int right, int bottom) {
    trace("ellipse");
    if (!isContext(dc))
        return false;
    drawEllipseFigure(dc, EllipseFigure::full, left, top, right, bottom, 0, 0, 0, 0);
    return true;
}

bool arc(DeviceContext dc, int left, int top, int right, int bottom, int startX, int startY,
         int endX, int endY) {
    trace("arc");
    if (!isContext(dc))
        return false;
    drawEllipseFigure(dc, EllipseFigure::arc, left, top, right, bottom, startX, startY, endX, endY);
    return true;
}

bool pie(DeviceContext dc, int left, int top, int right, int bottom, int startX, int startY,
         int endX, int endY) {
    trace("pie");
    if (!isContext(dc))
        return false;
    drawEllipseFigure(dc, EllipseFigure::pie, left, top, right, bottom, startX, startY, endX, endY);
    return true;
}

ColorValue setPixel(DeviceContext dc, int x, int y, ColorValue color) {
    trace("setPixel");
    if (!isContext(dc))
        return invalidColor;
    Painter painter(dc);
    if (!painter.usable() || !inside(painter.area, x, y))
        return invalidColor;
    painter.putPixel(x, y, color);
    // Returns what was actually stored, which on a one-bit surface is black or white rather than
    // the colour passed in.
    return toColor(*painter.surface, painter.surface->at(x, y));
}

ColorValue getPixel(DeviceContext dc, int x, int y) {
    trace("getPixel");
    if (!isContext(dc))
        return invalidColor;
    Surface* surface = surfaceOf(dc);
    // The clip applies to reads too: a pixel outside the clip returns invalidColor.
    if (!surface || !inside(drawableArea(dc), x, y))
        return invalidColor;
    return toColor(*surface, surface->at(x, y));
}

// With floodFillSurface, the fill covers connected pixels equal to the colour; otherwise it covers
// those differing from it, which is the border mode. Neighbours are four-connected, and a null
// brush or a start pixel that does not belong returns false.
bool floodFill(DeviceContext dc, int x, int y, ColorValue color, uint32_t fillType) {
    trace("floodFill");
    if (!isContext(dc))
        return false;
    Painter painter(dc);
    ColorValue fill = 0;
    if (!painter.usable() || !inside(painter.area, x, y) || !brushColor(dc, fill))
        return false;
    Surface& surface = *painter.surface;
    uint32_t target = surface.mono ? monoOf(color) : (color & 0xFFFFFFu);
    bool bySurface = fillType == floodFillSurface;
    auto belongs = [&](int px, int py) {
        uint32_t pixel = surface.at(px, py);
        return bySurface ? pixel == target : pixel != target;
    };
    if (!belongs(x, y))
        return false;
    // Mark the connected area first, then fill it, so a fill colour equal to the area's colour
    // still ends.
    const Rect& area = painter.area;
    int w = area.right - area.left;
    std::vector<uint8_t> seen(size_t(w) * size_t(area.bottom - area.top), 0);
    std::vector<Point> stack{{x, y}};
    std::vector<Point> region;
    while (!stack.empty()) {
        Point p = stack.back();
        stack.pop_back();
        if (!inside(area, p.x, p.y))
            continue;
        // The visited marks cover only the drawable area, indexed from its top-left corner. An
        // explicit stack replaces recursion, so large areas do not deepen the call stack.
        uint8_t& mark = seen[size_t(p.y - area.top) * size_t(w) + size_t(p.x - area.left)];
        if (mark || !belongs(p.x, p.y))
            continue;
        mark = 1;
        region.push_back(p);
        stack.push_back({p.x + 1, p.y});
        stack.push_back({p.x - 1, p.y});
        stack.push_back({p.x, p.y + 1});
        stack.push_back({p.x, p.y - 1});
    }
    for (const Point& p : region)
        painter.putPixel(p.x, p.y, fill);
    return true;
}

// ---- bitmaps and pixel copies ----

DrawObject createCompatibleBitmap(DeviceContext dc, int width, int height) {
    trace("createCompatibleBitmap");
    if (dc && !isContext(dc))
        return nullptr;
    // A zero size returns the shared 1 x 1 one-bit default bitmap rather than a new object. The
    // limit is 2^26 pixels.
    if (width == 0 || height == 0)
        return defaultBitmap();
    if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > (int64_t(1) << 26))
        return nullptr;
    // A memory context makes bitmaps like the one it holds (one bit with its default bitmap).
    bool mono = dc && dc->kind == ContextKind::memory && dc->bitmap && dc->bitmap->surface.mono;
    DrawObject bitmap = newObject(ObjectKind::bitmap);
    if (!bitmap)
        return nullptr;
    bitmap->surface.mono = mono;
    bitmap->surface.resize(width, height, 0);
    return bitmap;
}

DrawObject createMonoBitmap(int width, int height) {
    trace("createMonoBitmap");
    // As with compatible bitmaps, a zero size returns the shared default bitmap and sizes are
    // capped at 2^26 pixels.
    if (width == 0 || height == 0)
        return defaultBitmap();
    if (width < 0 || height < 0 || int64_t(width) * int64_t(height) > (int64_t(1) << 26))
        return nullptr;
    DrawObject bitmap = newObject(ObjectKind::bitmap);
    if (!bitmap)
        return nullptr;
    bitmap->surface.mono = true;
    bitmap->surface.resize(width, height, 0);
    return bitmap;
}

bool describeBitmap(DrawObject bitmap, BitmapDescription& out) {
    trace("describeBitmap");
    if (!isObject(bitmap) || bitmap->kind != ObjectKind::bitmap)
        return false;
    const Surface& s = bitmap->surface;
    out = {};
    out.width = s.width;
    out.height = s.height;
    out.planes = 1;
    out.bitsPerPixel = s.mono ? 1 : 24;
    // Rows are rounded up to 2-byte words. A one-bit width of 17 gives 4 bytes, and a colour width
    // of 5 gives 15 bytes rounded up to 16.
    out.widthBytes = s.mono ? ((s.width + 15) / 16) * 2 : ((s.width * 3 + 1) / 2) * 2;
    return true;
}

bool copyPixels(DeviceContext target, int x, int y, int width, int height, DeviceContext source,
                int sourceX, int sourceY, uint32_t rasterOperation) {
    trace("copyPixels");
    if (!isContext(target) || (source && !isContext(source)))
        return false;
    Surface* to = surfaceOf(target);
    if (!to)
        return true;
    if (width < 0 || height < 0)
        return false;
    unsigned table = (rasterOperation >> 16) & 0xFFu;
    // Compares the table's source-1 entries (bits 2, 3, 6, 7) with its source-0 entries (bits 0,
    // 1, 4, 5). For 0xCC they differ, so the source is needed. For 0xF0 both give 0x30, so the
    // source is ignored.
    bool usesSource = ((table >> 2) & 0x33u) != (table & 0x33u);
    Surface* from = source ? surfaceOf(source) : nullptr;
    // A missing source fails when the operation needs one. A source without a surface, such as a
    // screen context, copies nothing but reports success.
    if (usesSource && !source)
        return false;
    if (usesSource && !from)
        return true;
    Rect area = drawableArea(target);
    if (rasterOperation == rasterSourceCopy && from && from != to && from->mono == to->mono) {
        // A plain copy between two surfaces of one kind: whole rows of what both hold.
        int firstColumn = std::max({0, area.left - x, -sourceX});
        int endColumn = std::min({width, area.right - x, from->width - sourceX});
        int firstRow = std::max({0, area.top - y, -sourceY});
        int endRow = std::min({height, area.bottom - y, from->height - sourceY});
        for (int row = firstRow; row < endRow && firstColumn < endColumn; ++row)
            std::memcpy(&to->at(x + firstColumn, y + row),
                        &from->at(sourceX + firstColumn, sourceY + row),
                        size_t(endColumn - firstColumn) * sizeof(uint32_t));
        return true;
    }
    ColorValue pattern = 0;
    bool hasPattern = brushColor(target, pattern);
    uint32_t mask = to->mono ? 1u : 0xFFFFFFu;
    // With a null brush the pattern is all zero bits.
    uint32_t patternValue = hasPattern ? (to->mono ? monoOf(pattern) : pattern) : 0;
    // Read the source first, so that copies within one surface see the old pixels.
    std::vector<uint32_t> sourcePixels;
    std::vector<uint8_t> present;
    if (usesSource) {
        sourcePixels.resize(size_t(width) * size_t(height));
        present.assign(size_t(width) * size_t(height), 0);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                int sx = sourceX + column;
                int sy = sourceY + row;
                if (!from->contains(sx, sy))
                    continue;
                uint32_t pixel = from->at(sx, sy);
                uint32_t value;
                if (from->mono == to->mono)
                    value = pixel;
                else if (to->mono) // colour to one bit: the source background becomes white
                    value = pixel == source->background ? 1u : 0u;
                else // one bit to colour: white takes the background colour, black the text's
                    value = pixel ? target->background : target->text;
                // Source pixels outside the source surface stay unmarked in present, and the
                // matching target pixels are left untouched below.
                size_t index = size_t(row) * size_t(width) + size_t(column);
                sourcePixels[index] = value;
                present[index] = 1;
            }
    }
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int tx = x + column;
            int ty = y + row;
            if (!inside(area, tx, ty))
                continue;
            size_t index = size_t(row) * size_t(width) + size_t(column);
            if (usesSource && !present[index])
                continue;
            uint32_t& pixel = to->at(tx, ty);
            pixel = applyRaster(rasterOperation, pixel, usesSource ? sourcePixels[index] : 0,
                                patternValue, mask);
        }
    return true;
}

// ---- the image library's entries ----

namespace soft_entries {

// Only the constant opacity of the blend is read. The source rectangle is scaled to the target by
// nearest sampling, so a source width of 2 onto a width of 4 reads columns 0, 0, 1, 1.
int KESTRUNE_PLATFORM_CALL alphaBlend(DeviceContext target, int x, int y, int width, int height,
                                      DeviceContext source, int sourceX, int sourceY,
                                      int sourceWidth, int sourceHeight, BlendDescription blend) {
    trace("AlphaBlend");
    if (!isContext(target) || !isContext(source) || width < 0 || height < 0 || sourceWidth < 0 ||
        sourceHeight < 0)
        return 0;
    Surface* to = surfaceOf(target);
    Surface* from = surfaceOf(source);
    if (!to || !from)
        return 0;
    // The source area must lie inside the source picture.
    if (sourceX < 0 || sourceY < 0 || sourceX + sourceWidth > from->width ||
        sourceY + sourceHeight > from->height)
        return 0;
    if (width == 0 || height == 0)
        return 1;
    Rect area = drawableArea(target);
    unsigned alpha = blend.sourceConstantAlpha;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int tx = x + column;
            int ty = y + row;
            if (!inside(area, tx, ty))
                continue;
            int sx = sourceX + column * sourceWidth / width;
            int sy = sourceY + row * sourceHeight / height;
            ColorValue s = toColor(*from, from->at(sx, sy));
            uint32_t& pixel = to->at(tx, ty);
            ColorValue d = toColor(*to, pixel);
            ColorValue result = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                unsigned sc = (s >> shift) & 0xFFu;
                unsigned dc = (d >> shift) & 0xFFu;
                // Rounded per channel: alpha 128 with source 255 over destination 0 gives (32640 +
                // 127) / 255 = 128.
                unsigned mixed = (sc * alpha + dc * (255u - alpha) + 127u) / 255u;
                result |= mixed << shift;
            }
            // On a one-bit target the blended colour is reduced back to one bit.
            pixel = to->mono ? monoOf(result) : result;
        }
    return 1;
}

// Samples the source like alphaBlend. Source pixels are turned into colours before the key test,
// so on a one-bit source only a black or white key can match. Pixels outside the source or the
// clip are skipped.
int KESTRUNE_PLATFORM_CALL transparentBlt(DeviceContext target, int x, int y, int width, int height,
                                          DeviceContext source, int sourceX, int sourceY,
                                          int sourceWidth, int sourceHeight, uint32_t keyColor) {
    trace("TransparentBlt");
    if (!isContext(target) || !isContext(source) || width < 0 || height < 0 || sourceWidth < 0 ||
        sourceHeight < 0)
        return 0;
    Surface* to = surfaceOf(target);
    Surface* from = surfaceOf(source);
    if (!to || !from)
        return 0;
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return 1;
    Rect area = drawableArea(target);
    ColorValue key = keyColor & 0xFFFFFFu;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int tx = x + column;
            int ty = y + row;
            int sx = sourceX + column * sourceWidth / width;
            int sy = sourceY + row * sourceHeight / height;
            if (!inside(area, tx, ty) || !from->contains(sx, sy))
                continue;
            ColorValue s = toColor(*from, from->at(sx, sy));
            if (s == key)
                continue;
            to->at(tx, ty) = to->mono ? monoOf(s) : s;
        }
    return 1;
}

} // namespace soft_entries

} // namespace kestrune::platform
