// Software backend: PNG files of any bitmap or window (child windows drawn over their parent),
// for tests and the snapshot tool.
#include "platform/soft/SoftInternal.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace kestrune::platform {

namespace {

// Empty surfaces fail before any file is opened, so no zero-sized file is left behind. Each pixel
// is written as 8-bit RGB, taking red from the low byte, green from the next and blue from the
// third. On mono surfaces any non-zero pixel becomes white and zero becomes black.
bool writePng(const Surface& surface, const std::string& path) {
    if (surface.width <= 0 || surface.height <= 0)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    std::vector<unsigned char> row(size_t(surface.width) * 3);
    // libpng reports write errors by jumping back here, so the structures and the file are
    // released and the call answers false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(surface.width), png_uint_32(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            uint32_t pixel = surface.at(x, y);
            if (surface.mono)
                pixel = pixel ? 0xFFFFFFu : 0u;
            row[size_t(x) * 3] = pixel & 0xFF;
            row[size_t(x) * 3 + 1] = (pixel >> 8) & 0xFF;
            row[size_t(x) * 3 + 2] = (pixel >> 16) & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The result also depends on closing the file, which flushes the last buffered bytes.
    return std::fclose(file) == 0;
}

// Copies the window's own pixels at the given origin, dropping any that fall outside the canvas.
// It then recurses into the visible children in list order, so a later child overwrites an earlier
// one. A child's rect left and top are offsets from its parent's client origin.
void composeInto(Surface& canvas, Window window, int originX, int originY) {
    const Surface& own = window->surface;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x)
            if (canvas.contains(originX + x, originY + y))
                canvas.at(originX + x, originY + y) = own.at(x, y);
    for (Window child : window->children)
        if (child->style & styleVisible)
            composeInto(canvas, child, originX + child->rect.left, originY + child->rect.top);
}

} // namespace

namespace soft {

bool writeBitmapPng(DrawObject bitmap, const std::string& path) {
    if (!isObject(bitmap) || bitmap->kind != ObjectKind::bitmap)
        return false;
    return writePng(bitmap->surface, path);
}

bool writeWindowPng(Window window, const std::string& path) {
    if (!isWindow(window))
        return false;
    Surface canvas;
    // The canvas takes the top window's size and starts black, so children reaching past its edges
    // are cut off.
    canvas.resize(window->surface.width, window->surface.height, 0);
    composeInto(canvas, window, 0, 0);
    return writePng(canvas, path);
}

} // namespace soft

} // namespace kestrune::platform
