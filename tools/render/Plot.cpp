// The plot is laid out once on an abstract canvas; an SVG canvas writes elements, a raster
// canvas draws pixels for PNG.
#include "Plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#if KESTRUNE_RENDER_HAVE_PNG
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>
#endif

namespace kestrune::render {

namespace {

// An 8-bit RGB triple. The SVG canvas turns it into a #rrggbb attribute, and the raster canvas
// mixes its three channels into the pixel bytes.
struct Color {
    std::uint8_t red, green, blue;
};

// Page, panel, grid, axis and text colors. The input and output colors are reused in every panel
// that shows them, so one legend entry reads the same across panels.
constexpr Color kBackground{255, 255, 255};
constexpr Color kPanel{248, 249, 251};
constexpr Color kGrid{222, 225, 230};
constexpr Color kAxis{60, 64, 72};
constexpr Color kText{30, 32, 36};
constexpr Color kInputColor{120, 128, 140};
constexpr Color kOutputColor{30, 100, 200};
constexpr Color kMeterColor{20, 150, 70};
constexpr Color kLevelColor{230, 120, 20};

// Which point of the text the x coordinate names: its left edge, its centre or its right edge. SVG
// passes this on as text-anchor; the raster canvas shifts the pen by the measured width.
enum class Anchor { Start, Middle, End };

using Points = std::vector<std::pair<double, double>>;

// The drawing surface that layOut writes to. Coordinates are page pixels from the top-left corner,
// with y growing downward, on a kWidth by kHeight page.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void fillRect(double x, double y, double width, double height, Color color) = 0;
    virtual void line(double x0, double y0, double x1, double y1, Color color, double width) = 0;
    virtual void polyline(const Points& points, Color color, double width) = 0;
    // Columns one pixel wide from x0, column i filled from top[i] down to bottom[i].
    virtual void fillColumns(double x0, const std::vector<double>& top,
                             const std::vector<double>& bottom, Color color) = 0;
    // y is the text baseline. The raster canvas places each glyph bitmap_top rows above it, which
    // matches SVG's baseline placement.
    virtual void text(double x, double y, const std::string& text, double size, Anchor anchor,
                      Color color) = 0;
    // drawLegend steps leftward by this width. If it disagrees with where text really ends, legend
    // labels and swatches overlap or drift apart.
    virtual double textWidth(const std::string& text, double size) = 0;
};

// ---- SVG ----

class SvgCanvas : public Canvas {
public:
    // The width and height match the viewBox, so one SVG user unit is one layout pixel. body then
    // collects elements until finish closes the document.
    SvgCanvas(int width, int height) {
        char header[256];
        std::snprintf(header, sizeof header,
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                      "viewBox=\"0 0 %d %d\" font-family=\"Liberation Sans, Arial, sans-serif\">\n",
                      width, height, width, height);
        body = header;
    }
    void fillRect(double x, double y, double width, double height, Color color) override {
        append("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", x, y,
               width, height, hex(color).c_str());
    }
    void line(double x0, double y0, double x1, double y1, Color color, double width) override {
        append("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
               "stroke-width=\"%.1f\"/>\n",
               x0, y0, x1, y1, hex(color).c_str(), width);
    }
    // Fewer than two points draw nothing, so no element is written. gainCurves can hand over an
    // empty or one-point curve.
    void polyline(const Points& points, Color color, double width) override {
        if (points.size() < 2) {
            return;
        }
        body += "<polyline fill=\"none\" stroke-linejoin=\"round\" stroke=\"" + hex(color) +
                "\" stroke-width=\"" + number(width) + "\" points=\"";
        for (const auto& [x, y] : points) {
            body += number(x) + "," + number(y) + " ";
        }
        body += "\"/>\n";
    }
    // One filled polygon replaces one element per column. The thin stroke in the same color keeps
    // columns narrower than a pixel visible in viewers.
    void fillColumns(double x0, const std::vector<double>& top, const std::vector<double>& bottom,
                     Color color) override {
        if (top.empty()) {
            return;
        }
        // One polygon: along the tops to the right, back along the bottoms.
        body += "<polygon fill=\"" + hex(color) + "\" stroke=\"" + hex(color) +
                "\" stroke-width=\"0.6\" points=\"";
        // Adding 0.5 centres each vertex in its one-pixel column; for example, x0 = 86 and i = 0
        // give 86.5.
        for (std::size_t i = 0; i < top.size(); ++i) {
            body += number(x0 + i + 0.5) + "," + number(top[i]) + " ";
        }
        // i-- > 0 walks from size-1 down to 0 without the unsigned index wrapping. This closes the
        // outline along the bottoms.
        for (std::size_t i = top.size(); i-- > 0;) {
            body += number(x0 + i + 0.5) + "," + number(bottom[i]) + " ";
        }
        body += "\"/>\n";
    }
    void text(double x, double y, const std::string& content, double size, Anchor anchor,
              Color color) override {
        const char* anchorName = anchor == Anchor::Start    ? "start"
                                 : anchor == Anchor::Middle ? "middle"
                                                            : "end";
        body += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" +
                number(size) + "\" text-anchor=\"" + anchorName + "\" fill=\"" + hex(color) +
                "\">" + escape(content) + "</text>\n";
    }
    // This is an estimate, not a measurement. For example, "input" at size 12 gives 0.52 × 12 × 5
    // = 31.2. It counts bytes, so a multi-byte UTF-8 label measures wider than it draws.
    double textWidth(const std::string& content, double size) override {
        // The average advance of a sans-serif face; the viewer's font decides the rest.
        return 0.52 * size * static_cast<double>(content.size());
    }
    // Returns the closed document; body itself is not changed.
    std::string finish() { return body + "</svg>\n"; }

private:
    // Used only for the fixed-shape rect and line elements. Elements that hold arbitrary text or
    // many points are concatenated directly instead.
    template <typename... Args>
    void append(const char* format, Args... args) {
        char text[512];
        std::snprintf(text, sizeof text, format, args...);
        body += text;
    }
    // Seven characters plus the terminator fit the 8-byte buffer.
    static std::string hex(Color color) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", color.red, color.green, color.blue);
        return text;
    }
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", value);
        return text;
    }
    // Replaces the four characters that are special in XML text and attribute values. Titles and
    // the meter label pass through here before they reach the document.
    static std::string escape(const std::string& text) {
        std::string result;
        for (char c : text) {
            switch (c) {
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '&':
                result += "&amp;";
                break;
            case '"':
                result += "&quot;";
                break;
            default:
                result += c;
            }
        }
        return result;
    }
    std::string body;
};

// ---- layout, shared by both formats ----

constexpr int kWidth = 1200;
// Margins and panel geometry in page pixels. kLeft leaves room for the right-aligned value tick
// labels.
constexpr int kLeft = 86;
constexpr int kRight = 24;
constexpr int kTop = 56;
constexpr int kPanelHeight = 170;
constexpr int kPanelGap = 52;
constexpr int kPanels = 4;
// This is 56 + 4 × 170 + 3 × 52 + 64 = 956. The final 64 pixels hold the last panel's time labels
// and the "Time (s)" caption 38 pixels below it.
constexpr int kHeight = kTop + kPanels * kPanelHeight + (kPanels - 1) * kPanelGap + 64;
// The bottom of the level panel, and the value given to silent columns, whose log10(0) would be
// minus infinity.
constexpr double kLevelFloorDb = -90.0;

// A panel's rectangle in page pixels plus the value range it shows. high must exceed low, or y
// divides by zero or flips.
struct Panel {
    double left, top, width, height;
    double low, high; // value range, bottom to top
    // Clamps the value into range, then maps it linearly, with high at the top edge and low at the
    // bottom. For example, with top 56, height 170 and range -1..1, the value 0.5 maps to 56 + 170
    // × 0.5 / 2 = 98.5. Out-of-range values pin to the edge.
    double y(double value) const {
        double clamped = std::clamp(value, low, high);
        return top + height * (high - clamped) / (high - low);
    }
};

// Whole numbers print without decimals, so 2 gives "2" and 0.5 gives "0.5". The 1e-9 tolerance
// absorbs drift from ticks built by repeated addition.
std::string formatTick(double value) {
    char text[32];
    if (std::fabs(value - std::round(value)) < 1e-9) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.1f", value);
    }
    return text;
}

// Rounds span/wanted up to 1, 2, 5 or 10 times a power of ten. For example, span 7 and wanted 12
// give raw 0.583 and magnitude 0.1. The factors 1, 2 and 5 fall short (0.1, 0.2, 0.5), so the step
// is 1.0. span must be positive for log10.
double niceStep(double span, int wanted) {
    double raw = span / wanted;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * magnitude >= raw) {
            return factor * magnitude;
        }
    }
    return 10.0 * magnitude;
}

// Fills the panel first, so the grid, the labels and the curves the caller draws afterwards sit on
// top. The axes are drawn after the grid so they are not overdrawn.
void drawPanelFrame(Canvas& canvas, const Panel& panel, const std::string& title,
                    const std::vector<double>& ticks, double seconds) {
    canvas.fillRect(panel.left, panel.top, panel.width, panel.height, kPanel);
    for (double tick : ticks) {
        double y = panel.y(tick);
        canvas.line(panel.left, y, panel.left + panel.width, y, kGrid, 1.0);
        canvas.text(panel.left - 8, y + 4, formatTick(tick), 12, Anchor::End, kText);
    }
    double step = niceStep(seconds, 12);
    // The tolerance keeps the last tick when accumulation overshoots. For example, 2 seconds gives
    // step 0.2, and ten additions of 0.2 can exceed 2.0 by a rounding error.
    for (double t = 0.0; t <= seconds + 1e-9; t += step) {
        double x = panel.left + panel.width * t / seconds;
        canvas.line(x, panel.top, x, panel.top + panel.height, kGrid, 1.0);
        canvas.text(x, panel.top + panel.height + 15, formatTick(t), 12, Anchor::Middle, kText);
    }
    canvas.line(panel.left, panel.top, panel.left, panel.top + panel.height, kAxis, 1.2);
    canvas.line(panel.left, panel.top + panel.height, panel.left + panel.width,
                panel.top + panel.height, kAxis, 1.2);
    canvas.text(panel.left, panel.top - 8, title, 14, Anchor::Start, kText);
}

// Entries are placed from the right edge leftward, last entry first, so they read left to right in
// the given order. Each label is end-anchored and gets a 22-pixel swatch 6 pixels to its left,
// then a 40-pixel advance that leaves 18 pixels before the next label.
void drawLegend(Canvas& canvas, const Panel& panel,
                const std::vector<std::pair<std::string, Color>>& entries) {
    double x = panel.left + panel.width;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        canvas.text(x, panel.top - 8, it->first, 12, Anchor::End, kText);
        x -= canvas.textWidth(it->first, 12) + 6;
        canvas.line(x - 22, panel.top - 12, x, panel.top - 12, it->second, 3.0);
        x -= 40;
    }
}

// Smallest and largest sample of every pixel column, over all channels.
void columnExtremes(const AudioBuffer& buffer, int columns, std::vector<double>& lows,
                    std::vector<double>& highs) {
    // Every column starts at 0, so its range always includes zero. A column of only positive
    // samples still reaches the centre line.
    lows.assign(static_cast<std::size_t>(columns), 0.0);
    highs.assign(static_cast<std::size_t>(columns), 0.0);
    std::size_t frames = buffer.frameCount();
    for (int column = 0; column < columns; ++column) {
        // Column c covers frames F×c/C up to F×(c+1)/C. With fewer frames than columns, end is
        // forced to at least begin+1, so neighbouring columns repeat a sample. For example, F =
        // 1000 and C = 1090 give column 1 the range [0, 1). With no frames, the i < frames guard
        // leaves zeros.
        std::size_t begin = frames * static_cast<std::size_t>(column) / columns;
        std::size_t end =
            std::max(begin + 1, frames * static_cast<std::size_t>(column + 1) / columns);
        double low = 0.0;
        double high = 0.0;
        for (const auto& channel : buffer.channels) {
            for (std::size_t i = begin; i < end && i < frames; ++i) {
                // NaN or infinite samples count as zero, so they cannot poison min, max or the
                // pixel rows.
                double sample = std::isfinite(channel[i]) ? channel[i] : 0.0;
                low = std::min(low, sample);
                high = std::max(high, sample);
            }
        }
        lows[column] = low;
        highs[column] = high;
    }
}

// Draws one column per pixel of panel width (1090 here).
void drawWaveform(Canvas& canvas, const Panel& panel, const AudioBuffer& buffer, Color color) {
    int columns = static_cast<int>(panel.width);
    std::vector<double> lows;
    std::vector<double> highs;
    columnExtremes(buffer, columns, lows, highs);
    std::vector<double> top(lows.size());
    std::vector<double> bottom(lows.size());
    for (std::size_t i = 0; i < lows.size(); ++i) {
        top[i] = panel.y(highs[i]);
        // Keeps each column at least one pixel tall, so silence still draws a line at zero.
        bottom[i] = std::max(panel.y(lows[i]), top[i] + 1.0);
    }
    canvas.fillColumns(panel.left, top, bottom, color);
}

// Gives each column's peak absolute value in dBFS, 20 × log10(peak). A peak of 0.5 gives about
// -6.02. A peak of 1e-6 gives -120, which panel.y pins to the -90 floor, and silence gives the
// floor directly.
Points levelCurve(const Panel& panel, const AudioBuffer& buffer) {
    int columns = static_cast<int>(panel.width);
    std::vector<double> lows;
    std::vector<double> highs;
    columnExtremes(buffer, columns, lows, highs);
    Points points;
    for (int column = 0; column < columns; ++column) {
        double peak = std::max(std::fabs(lows[column]), std::fabs(highs[column]));
        double db = peak > 0.0 ? 20.0 * std::log10(peak) : kLevelFloorDb;
        points.emplace_back(panel.left + column + 0.5, panel.y(db));
    }
    return points;
}

// The gain curve as polylines, broken where the value is unknown.
std::vector<Points> gainCurves(const Panel& panel, const std::vector<BlockGain>& blocks,
                               double seconds, double BlockGain::*field) {
    // Starts with one empty curve. An unknown value opens a new curve only when the current one
    // has points, so a run of unknown blocks makes one break, not many empty curves. field picks
    // levelGainDb or meterGainDb through a pointer to member.
    std::vector<Points> curves(1);
    for (const BlockGain& block : blocks) {
        double value = block.*field;
        if (!std::isfinite(value)) {
            if (!curves.back().empty()) {
                curves.emplace_back();
            }
            continue;
        }
        // Each block adds two points at one height, at its start and end times, so the curve is a
        // staircase. The caller guarantees seconds is at least 1e-3, so this division is finite.
        double x0 = panel.left + panel.width * block.startSeconds / seconds;
        double x1 = panel.left + panel.width * block.endSeconds / seconds;
        curves.back().emplace_back(x0, panel.y(value));
        curves.back().emplace_back(x1, panel.y(value));
    }
    return curves;
}

// Draws the whole page, shared by both formats, top to bottom. data.input, data.output and
// data.blocks must be non-null; writePlot checks this before calling.
void layOut(Canvas& canvas, const PlotData& data) {
    canvas.fillRect(0, 0, kWidth, kHeight, kBackground);
    canvas.text(kLeft, 28, data.title, 18, Anchor::Start, kText);
    // The 1-millisecond floor keeps the time grid finite for an empty input. The time axis follows
    // the input's length.
    double seconds = std::max(data.input->seconds(), 1e-3);
    double width = kWidth - kLeft - kRight;
    // Panel index i sits at top 56 + 222 × i. Panel 3 spans 722 to 892, and 892 + 64 = 956 =
    // kHeight.
    auto panelAt = [&](int index, double low, double high) {
        return Panel{static_cast<double>(kLeft),
                     static_cast<double>(kTop + index * (kPanelHeight + kPanelGap)),
                     width,
                     static_cast<double>(kPanelHeight),
                     low,
                     high};
    };
    std::vector<double> waveTicks = {-1.0, -0.5, 0.0, 0.5, 1.0};

    // ---- waveforms ----
    Panel input = panelAt(0, -1.0, 1.0);
    drawPanelFrame(canvas, input, "Input waveform (amplitude, full scale = 1)", waveTicks, seconds);
    drawWaveform(canvas, input, *data.input, kInputColor);
    Panel output = panelAt(1, -1.0, 1.0);
    drawPanelFrame(canvas, output, "Output waveform (amplitude)", waveTicks, seconds);
    drawWaveform(canvas, output, *data.output, kOutputColor);

    // ---- levels: shows the noise floor the waveforms cannot ----
    Panel level = panelAt(2, kLevelFloorDb, 0.0);
    drawPanelFrame(canvas, level, "Peak level (dBFS)", {-90, -75, -60, -45, -30, -15, 0}, seconds);
    canvas.polyline(levelCurve(level, *data.input), kInputColor, 1.2);
    canvas.polyline(levelCurve(level, *data.output), kOutputColor, 1.2);
    drawLegend(canvas, level, {{"input", kInputColor}, {"output", kOutputColor}});

    // ---- gain ----
    double lowest = 0.0;
    double highest = 0.0;
    for (const BlockGain& block : *data.blocks) {
        for (double value : {block.meterGainDb, block.levelGainDb}) {
            if (std::isfinite(value)) {
                lowest = std::min(lowest, value);
                highest = std::max(highest, value);
            }
        }
    }
    // low is the lowest gain less 3 dB, rounded down to a multiple of 12 and no lower than -96.
    // high is the highest gain plus 1, rounded up to a multiple of 6 and at least 6. For example,
    // gains from -20 to 2 give -24..6. The step is niceStep(30, 6) = 5, and the ticks start at
    // ceil(-4.8) × 5 = -20: -20, -15 up to 5.
    double low = std::max(-96.0, std::floor((lowest - 3.0) / 12.0) * 12.0);
    double high = std::max(6.0, std::ceil((highest + 1.0) / 6.0) * 6.0);
    std::vector<double> gainTicks;
    double gainStep = niceStep(high - low, 6);
    for (double tick = std::ceil(low / gainStep) * gainStep; tick <= high + 1e-9;
         tick += gainStep) {
        gainTicks.push_back(tick);
    }
    Panel gain = panelAt(3, low, high);
    drawPanelFrame(canvas, gain, "Gain applied (dB)", gainTicks, seconds);
    // Marks unity gain with a line darker than the grid.
    canvas.line(gain.left, gain.y(0.0), gain.left + gain.width, gain.y(0.0), kAxis, 0.8);
    std::vector<std::pair<std::string, Color>> legend;
    for (const Points& curve : gainCurves(gain, *data.blocks, seconds, &BlockGain::levelGainDb)) {
        canvas.polyline(curve, kLevelColor, 1.6);
    }
    legend.push_back({"output / input level", kLevelColor});
    // The meter curve is drawn after the level curve, so it lies on top where the two coincide.
    if (data.hasMeter) {
        for (const Points& curve :
             gainCurves(gain, *data.blocks, seconds, &BlockGain::meterGainDb)) {
            canvas.polyline(curve, kMeterColor, 1.6);
        }
        legend.push_back({data.meterLabel, kMeterColor});
    }
    drawLegend(canvas, gain, legend);
    canvas.text(gain.left + gain.width / 2, gain.top + gain.height + 38, "Time (s)", 14,
                Anchor::Middle, kText);
}

// Binary mode writes the bytes unchanged. The fclose result counts too, because buffered data can
// fail to reach the disk only at close.
bool writeText(const std::string& path, const std::string& content, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create plot '" + path + "'";
        return false;
    }
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        error = "cannot write plot '" + path + "'";
    }
    return ok;
}

// Compares the last four characters in lower case, so "plot.SVG" matches. It fits only
// four-character extensions such as ".svg" and ".png". A path shorter than four characters never
// matches.
bool hasExtension(const std::string& path, const char* extension) {
    std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == extension;
}

#if KESTRUNE_RENDER_HAVE_PNG

// ---- PNG: a small raster canvas with FreeType text ----

const char* findFont() {
    // Fixed font locations; the first file that opens for reading is used.
    static const char* const candidates[] = {
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    };
    for (const char* path : candidates) {
        if (std::FILE* file = std::fopen(path, "rb")) {
            std::fclose(file);
            return path;
        }
    }
    return nullptr;
}

// An RGB image with 8 bits per channel, stored row by row and starting white. Strokes collect
// antialiased coverage in a map and blend it once per stroke.
class RasterCanvas : public Canvas {
public:
    RasterCanvas(int width, int height, FT_Face face)
        : width(width), height(height), face(face),
          pixels(static_cast<std::size_t>(width) * height * 3, 255) {}

    // Corners round to the nearest pixel. The column range is half-open, which is why clampX may
    // return width itself.
    void fillRect(double x, double y, double w, double h, Color color) override {
        int x0 = clampX(static_cast<int>(std::lround(x)));
        int x1 = clampX(static_cast<int>(std::lround(x + w)));
        int y0 = clampY(static_cast<int>(std::lround(y)));
        int y1 = clampY(static_cast<int>(std::lround(y + h)));
        for (int row = y0; row < y1; ++row) {
            for (int column = x0; column < x1; ++column) {
                blend(column, row, color, 1.0);
            }
        }
    }
    void line(double x0, double y0, double x1, double y1, Color color, double w) override {
        // Stamp a disc along the line every quarter pixel; coverage is kept per pixel as the
        // largest stamp so overlapping stamps do not darken the line.
        double length = std::hypot(x1 - x0, y1 - y0);
        // Four stamps per pixel of length, plus one at the end. For example, a 10-pixel line gets
        // 41 stamps.
        int steps = std::max(1, static_cast<int>(length * 4.0));
        double radius = std::max(0.5, w / 2.0);
        for (int step = 0; step <= steps; ++step) {
            double t = static_cast<double>(step) / steps;
            stamp(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, radius);
        }
        flushCoverage(color);
    }
    // All segments stamp into one coverage map before a single flush, so the overlapping ends at
    // each joint are not blended twice. Empty or one-point input flushes nothing.
    void polyline(const Points& points, Color color, double w) override {
        double radius = std::max(0.5, w / 2.0);
        for (std::size_t i = 1; i < points.size(); ++i) {
            auto [x0, y0] = points[i - 1];
            auto [x1, y1] = points[i];
            double length = std::hypot(x1 - x0, y1 - y0);
            int steps = std::max(1, static_cast<int>(length * 4.0));
            for (int step = 0; step <= steps; ++step) {
                double t = static_cast<double>(step) / steps;
                stamp(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, radius);
            }
        }
        flushCoverage(color);
    }
    // Fills each column from floor(top) to ceil(bottom), both rows included, fully opaque and
    // without antialiasing. Columns outside the image are skipped by the loop condition.
    void fillColumns(double x0, const std::vector<double>& top, const std::vector<double>& bottom,
                     Color color) override {
        for (std::size_t i = 0; i < top.size(); ++i) {
            int column = static_cast<int>(std::lround(x0)) + static_cast<int>(i);
            int row0 = clampY(static_cast<int>(std::floor(top[i])));
            int row1 = clampY(static_cast<int>(std::ceil(bottom[i])));
            for (int row = row0; row <= row1 && column >= 0 && column < width; ++row) {
                blend(column, row, color, 1.0);
            }
        }
    }
    // Besides measuring, this sets the face's pixel size, which text relies on when it renders
    // glyphs next. Advances are in 26.6 fixed point, hence the division by 64. Each byte is loaded
    // as its own character code, and glyphs that fail to load add nothing.
    double textWidth(const std::string& content, double size) override {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(size)));
        double advance = 0.0;
        for (unsigned char c : content) {
            if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) {
                advance += face->glyph->advance.x / 64.0;
            }
        }
        return advance;
    }
    void text(double x, double y, const std::string& content, double size, Anchor anchor,
              Color color) override {
        double advance = textWidth(content, size);
        double penX = anchor == Anchor::Start    ? x
                      : anchor == Anchor::Middle ? x - advance / 2.0
                                                 : x - advance;
        for (unsigned char c : content) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) {
                continue;
            }
            FT_GlyphSlot glyph = face->glyph;
            // bitmap_left offsets the glyph from the pen, and bitmap_top lifts it above the
            // baseline y.
            int originX = static_cast<int>(std::lround(penX)) + glyph->bitmap_left;
            int originY = static_cast<int>(std::lround(y)) - glyph->bitmap_top;
            for (unsigned row = 0; row < glyph->bitmap.rows; ++row) {
                for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
                    // pitch is the bitmap's row stride in bytes. Each gray value from 0 to 255 is
                    // used as alpha.
                    unsigned char value = glyph->bitmap.buffer[row * glyph->bitmap.pitch + column];
                    int px = originX + static_cast<int>(column);
                    int py = originY + static_cast<int>(row);
                    if (value && px >= 0 && px < width && py >= 0 && py < height) {
                        blend(px, py, color, value / 255.0);
                    }
                }
            }
            penX += glyph->advance.x / 64.0;
        }
    }

    // libpng reports errors by longjmp back to the setjmp, which then frees the write structures
    // and closes the file. Rows go top to bottom, 3 bytes per pixel.
    bool save(const std::string& path, std::string& error) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            error = "cannot create plot '" + path + "'";
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            error = "cannot write plot '" + path + "'";
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = 0; row < height; ++row) {
            png_write_row(png, pixels.data() + static_cast<std::size_t>(row) * width * 3);
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        if (std::fclose(file) != 0) {
            error = "cannot write plot '" + path + "'";
            return false;
        }
        return true;
    }

private:
    // clampX serves as an exclusive column end, so it allows width. clampY serves as a row index,
    // so it stops at height-1.
    int clampX(int x) const { return std::clamp(x, 0, width); }
    int clampY(int y) const { return std::clamp(y, 0, height - 1); }

    // Mixes the stored byte toward the color by alpha, where 1 replaces it. For example, 255 with
    // 30 at 0.5 gives lround(142.5) = 143. x and y must already be in bounds.
    void blend(int x, int y, Color color, double alpha) {
        unsigned char* pixel = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        const std::uint8_t channels[3] = {color.red, color.green, color.blue};
        for (int i = 0; i < 3; ++i) {
            pixel[i] = static_cast<unsigned char>(
                std::lround(pixel[i] * (1.0 - alpha) + channels[i] * alpha));
        }
    }

    // Visits a box one pixel wider than the disc on each side. Coverage is radius + 0.5 minus the
    // distance from the pixel centre, clamped to [0, 1], so it fades over one pixel. For example,
    // with radius 0.6, a centre 1.0 away gets 0.1.
    void stamp(double cx, double cy, double radius) {
        int x0 = static_cast<int>(std::floor(cx - radius - 1));
        int x1 = static_cast<int>(std::ceil(cx + radius + 1));
        int y0 = static_cast<int>(std::floor(cy - radius - 1));
        int y1 = static_cast<int>(std::ceil(cy + radius + 1));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (x < 0 || x >= width || y < 0 || y >= height) {
                    continue;
                }
                double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                double cover = std::clamp(radius + 0.5 - distance, 0.0, 1.0);
                if (cover > 0.0) {
                    std::size_t key = static_cast<std::size_t>(y) * width + x;
                    // Keeps the largest coverage per pixel, so overlapping stamps of one stroke
                    // never add up.
                    auto [it, added] = coverage.try_emplace(key, cover);
                    if (!added) {
                        it->second = std::max(it->second, cover);
                    }
                }
            }
        }
    }

    // Each key is a distinct pixel, so iteration order does not matter. Clearing the map readies
    // it for the next stroke.
    void flushCoverage(Color color) {
        for (const auto& [key, cover] : coverage) {
            blend(static_cast<int>(key % width), static_cast<int>(key / width), color, cover);
        }
        coverage.clear();
    }

    int width;
    int height;
    FT_Face face;
    std::vector<unsigned char> pixels;
    // Pending coverage for the stroke being drawn, keyed y × width + x; it is empty between
    // strokes.
    std::unordered_map<std::size_t, double> coverage;
};

// Needs a font before anything is drawn. The canvas lives in an inner block because it holds the
// face and must be gone before FT_Done_Face. The face is freed before its library.
bool writePng(const std::string& path, const PlotData& data, std::string& error) {
    const char* fontPath = findFont();
    if (!fontPath) {
        error = "no font for the PNG plot's labels (install fonts-liberation2), or plot to .svg";
        return false;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "cannot start FreeType for the PNG plot";
        return false;
    }
    if (FT_New_Face(library, fontPath, 0, &face) != 0) {
        FT_Done_FreeType(library);
        error = std::string("cannot read the font ") + fontPath;
        return false;
    }
    bool ok;
    {
        RasterCanvas canvas(kWidth, kHeight, face);
        layOut(canvas, data);
        ok = canvas.save(path, error);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

#endif

} // namespace

// Reports the build flag that decides whether writePlot accepts .png names.
bool canWritePng() {
    return KESTRUNE_RENDER_HAVE_PNG != 0;
}

// Checks all three pointers first, since layOut dereferences them. The format is then chosen by
// the case-insensitive file extension.
bool writePlot(const std::string& path, const PlotData& data, std::string& error) {
    if (!data.input || !data.output || !data.blocks) {
        error = "nothing to plot";
        return false;
    }
    // The SVG is built whole in memory, then written in one call.
    if (hasExtension(path, ".svg")) {
        SvgCanvas canvas(kWidth, kHeight);
        layOut(canvas, data);
        return writeText(path, canvas.finish(), error);
    }
    if (hasExtension(path, ".png")) {
#if KESTRUNE_RENDER_HAVE_PNG
        return writePng(path, data, error);
#else
        error = "this build of kestrune-render writes SVG plots only; use a .svg name for '" +
                path + "'";
        return false;
#endif
    }
    error = "plot file '" + path + "' must end in .svg or .png";
    return false;
}

} // namespace kestrune::render
