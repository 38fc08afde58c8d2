// Software backend: no native window system under the in-memory one (input, clock and menus are
// scripted by tests) and the font faces read from the installed Liberation files.
#include "platform/soft/SoftInternal.h"

namespace kestrune::platform {

NativeSystem* nativeSystem() {
    return nullptr;
}

bool embeddedFontFace(int, const unsigned char*&, size_t&) {
    return false;
}

} // namespace kestrune::platform
