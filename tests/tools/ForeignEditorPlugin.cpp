// A plug-in library whose editor behaves as other vendors' editors do on a window system they
// were not made for, chosen by the environment variable KESTRUNE_TEST_EDITOR:
//   none       no editor flag (the editor calls answer nothing)
//   refuses    editor flag and a size, but opening answers 0 (no display to open on)
//   no-size    editor flag, but the size question leaves the rectangle null
//   zero-size  editor flag, a 0 x 0 rectangle
//   crashes    editor flag and a size, and opening faults (it takes the window for an X11 id)
// Anything else, or unset: an editor that opens and draws nothing.
#include "shell/PluginEffect.h"
#include "shell/PluginEntry.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A trap rather than a null store, so that sanitizer builds fault the same way.
[[noreturn]] void fault() {
    __builtin_trap();
}

class ForeignEditorEffect : public kestrune::PluginEffect {
public:
    explicit ForeignEditorEffect(audioMasterCallback host) : PluginEffect(host, 1, 1) {
        const char* chosen = std::getenv("KESTRUNE_TEST_EDITOR");
        mode = chosen ? chosen : "";
        if (mode != "none") {
            effectRecord()->flags |= effFlagsHasEditor;
        }
    }
    void processAccumulate(float**, float**, int32_t) override {}

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                      float opt) override {
        switch (opcode) {
        case effEditGetRect:
            if (mode == "none" || !ptr) {
                return 0;
            }
            if (mode == "no-size") {
                *static_cast<ERect**>(ptr) = nullptr;
                return 0;
            }
            rect = mode == "zero-size" ? ERect{0, 0, 0, 0} : ERect{0, 0, 120, 200};
            *static_cast<ERect**>(ptr) = &rect;
            return 1;
        case effEditOpen:
            if (mode == "crashes") {
                fault();
            }
            return mode == "none" || mode == "refuses" ? 0 : 1;
        case effEditClose:
        case effEditIdle:
            return 0;
        default:
            return PluginEffect::dispatch(opcode, index, value, ptr, opt);
        }
    }

private:
    std::string mode;
    ERect rect{};
};

} // namespace

kestrune::PluginEffect* kestrune::createEffectInstance(audioMasterCallback host) {
    return new (std::nothrow) ForeignEditorEffect(host);
}
