// X11 backend: the font faces compiled into the binary (platform/x11/X11FontData.S.in).
#include "platform/soft/SoftInternal.h"

extern "C" {
// Each face is a pair of symbols: its first byte and the byte just past its last, so their
// distance is its size.
extern const unsigned char kestruneFontRegular[], kestruneFontRegularEnd[];
extern const unsigned char kestruneFontBold[], kestruneFontBoldEnd[];
extern const unsigned char kestruneFontItalic[], kestruneFontItalicEnd[];
extern const unsigned char kestruneFontBoldItalic[], kestruneFontBoldItalicEnd[];
}

namespace kestrune::platform {

// Index 0 to 3 picks regular, bold, italic or bold italic; any other index returns false and
// leaves data and size untouched.
bool embeddedFontFace(int index, const unsigned char*& data, size_t& size) {
    // Both tables must list the faces in the same order, since one index reads both.
    static const unsigned char* const begins[] = {kestruneFontRegular, kestruneFontBold,
                                                  kestruneFontItalic, kestruneFontBoldItalic};
    static const unsigned char* const ends[] = {kestruneFontRegularEnd, kestruneFontBoldEnd,
                                                kestruneFontItalicEnd, kestruneFontBoldItalicEnd};
    if (index < 0 || index > 3)
        return false;
    data = begins[index];
    size = size_t(ends[index] - begins[index]);
    return true;
}

} // namespace kestrune::platform
