// The editor of Kestrune.lv2 as an LV2 UI (ui:X11UI): the same 340 x 190 panel as the VST 2
// plug-ins (GateEditor) embedded in the host's window given by ui:parent and driven by the host's
// ui:idleInterface calls; a host that does not embed can show it in a window of its own
// (ui:showInterface). Built once per plug-in (KESTRUNE_LV2_UI_CHANNELS), because each carries its
// own panel pictures.
//
// The UI reaches the DSP only through ports, as LV2 asks (the two may run in different
// processes): a knob, fader or button the user moves writes its port, in the port's unit, with
// ui:touch begin and end around a drag where the host offers it; a port event from the host
// (automation, a preset, the gain output) moves the control at the next idle call. The editor
// talks to an effect; here that is PortEffect, which holds the normalised values and turns the
// editor's parameter writes into port writes.

#include "editor/GateEditor.h"
#include "engine/GateProgram.h"
#include "lv2/PortTable.h"
#include "platform/Platform.h"
#include "shell/PluginEffectExt.h"
#include "shell/PluginEntry.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstring>
#include <new>

#ifndef KESTRUNE_LV2_UI_CHANNELS
#error "KESTRUNE_LV2_UI_CHANNELS (1 or 2) selects the plug-in this UI belongs to"
#endif

namespace kestrune::lv2 {

namespace {

constexpr bool kStereo = KESTRUNE_LV2_UI_CHANNELS == 2;
constexpr const char* kThisUiUri = kStereo ? kStereoUiUri : kMonoUiUri;
constexpr const char* kThisPluginUri = kStereo ? kStereoUri : kMonoUri;

// The setting (0..9) of an engine parameter index, or -1 (the meter, reserved indices).
int settingOf(int32_t engineIndex) {
    for (int s = 0; s < kSettingCount; ++s) {
        if (kSettings[s].engineIndex == engineIndex) {
            return s;
        }
    }
    return -1;
}

// The editor's meter reads half the gain (0.5 is unity, 1.0 is +6 dB or more), as the VST 2
// meter report does; the gain port carries the gain in dB, its bottom meaning a closed gate.
float meterValueFromGainDb(float db) {
    if (!(db > kRangeFloorDb)) {
        return 0.0f;
    }
    const double half = 0.5 * std::pow(10.0, static_cast<double>(db) / 20.0);
    return half >= 1.0 ? 1.0f : static_cast<float>(half);
}

// ---- the effect the editor talks to ----

class PortEffect : public PluginEffectExt {
public:
    PortEffect(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : PluginEffectExt(nullptr, 1, kGateParamCount), write_(write), controller_(controller),
          touch_(touch) {
        const GateProgram init;
        for (int i = 0; i < kGateParamCount; ++i) {
            values_[i] = init.values[i];
        }
    }

    // ---- values: held here, shown by the editor ----
    void applyParam(int32_t index, float value) override {
        if (index < 0 || index >= kGateParamCount) {
            return;
        }
        values_[index] = value;
        if (auto* editor = static_cast<GuiEditor*>(ownedEditor)) {
            editor->paramChanged(index, value);
        }
    }

    float paramValue(int32_t index) override {
        return index >= 0 && index < kGateParamCount ? values_[index] : 0.0f;
    }

    // The user moved a control: the value becomes the port's value in its unit.
    void applyParamAndAutomate(int32_t index, float value) override {
        const int setting = settingOf(index);
        if (setting < 0) {
            return;
        }
        const float port = portValueFor(setting, value);
        // The editor shows what the port stands for, as the DSP will apply it.
        applyParam(index, valueFromUnit(setting, port));
        if (write_ != nullptr) {
            write_(controller_, static_cast<uint32_t>(kFirstSettingPort + setting), sizeof port, 0,
                   &port);
        }
    }

    bool askBeginEdit(int32_t index) override { return touch(index, true); }
    bool askEndEdit(int32_t index) override { return touch(index, false); }

    // A port value from the host.
    void portChanged(uint32_t port, float value) {
        if (port == static_cast<uint32_t>(kGainPort)) {
            applyParam(kParamMeter, meterValueFromGainDb(value));
            return;
        }
        const int setting = static_cast<int>(port) - kFirstSettingPort;
        if (setting < 0 || setting >= kSettingCount) {
            return; // the Key has no control on the panel; audio ports send nothing
        }
        const float normalised = valueFromUnit(setting, value);
        if (normalised >= 0.0f) {
            applyParam(kSettings[setting].engineIndex, normalised);
        }
    }

    void processAccumulate(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) override {}

private:
    bool touch(int32_t index, bool grabbed) {
        const int setting = settingOf(index);
        if (setting < 0 || touch_ == nullptr || touch_->touch == nullptr) {
            return false;
        }
        touch_->touch(touch_->handle, static_cast<uint32_t>(kFirstSettingPort + setting), grabbed);
        return true;
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    float values_[kGateParamCount] = {};
};

// ---- one UI ----

struct GateUi {
    PortEffect* effect = nullptr;
    GateEditor* editor = nullptr;
    // The window of our own that show() opens for a host that does not embed the panel.
    Display* ownDisplay = nullptr;
    ::Window ownWindow = 0;
    Atom deleteWindow = 0;
};

// The X11 window the editor opened in the host's window: the child that was not there before.
// Read on a connection of our own; the backend has waited for the server to answer its window's
// creation (it checks the requests for errors) before the editor's open returns.
::Window newChildOf(::Window parent, const ::Window* before, unsigned beforeCount) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    ::Window found = 0;
    ::Window root = 0;
    ::Window parentOfParent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) != 0) {
        for (unsigned i = count; i-- > 0 && found == 0;) {
            bool seen = false;
            for (unsigned j = 0; j < beforeCount && !seen; ++j) {
                seen = before[j] == children[i];
            }
            if (!seen) {
                found = children[i];
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

const void* featureData(const LV2_Feature* const* features, const char* uri, bool& present) {
    present = false;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, uri) == 0) {
            present = true;
            return features[i]->data;
        }
    }
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor* /*descriptor*/, const char* pluginUri,
                         const char* /*bundlePath*/, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    if (pluginUri == nullptr || std::strcmp(pluginUri, kThisPluginUri) != 0 || widget == nullptr) {
        return nullptr;
    }
    bool hasParent = false;
    bool hasTouch = false;
    bool hasResize = false;
    void* parent = const_cast<void*>(featureData(features, LV2_UI__parent, hasParent));
    const auto* touch =
        static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch, hasTouch));
    const auto* resize =
        static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize, hasResize));
    // The panel's pictures are resources of this binary.
    moduleInstance = platform::moduleOfAddress(&kThisUiUri);
    auto* ui = new (std::nothrow) GateUi;
    if (ui == nullptr) {
        return nullptr;
    }
    try {
        ui->effect = new PortEffect(write, controller, touch);
        ui->editor = new GateEditor(ui->effect); // registers itself as the effect's editor
    } catch (const std::bad_alloc&) {
        delete ui->effect;
        delete ui;
        return nullptr;
    }

    *widget = nullptr;
    if (parent == nullptr) {
        return ui; // no window to embed in: the panel opens in a window of its own on show()
    }

    // Remember the parent's children, so that the editor's own window can be told apart.
    const auto parentId = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));
    ::Window* before = nullptr;
    unsigned beforeCount = 0;
    if (Display* display = XOpenDisplay(nullptr)) {
        ::Window root = 0;
        ::Window up = 0;
        ::Window* children = nullptr;
        if (XQueryTree(display, parentId, &root, &up, &children, &beforeCount) != 0 &&
            beforeCount > 0) {
            before = new (std::nothrow)::Window[beforeCount];
            if (before != nullptr) {
                std::memcpy(before, children, beforeCount * sizeof(::Window));
            } else {
                beforeCount = 0;
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        XCloseDisplay(display);
    }

    if (ui->editor->openIn(parent) == 0) {
        delete[] before;
        delete ui->effect; // deletes the editor with it
        delete ui;
        return nullptr;
    }
    const ::Window own = newChildOf(parentId, before, beforeCount);
    delete[] before;
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(own));

    ERect* rect = nullptr;
    if (resize != nullptr && resize->ui_resize != nullptr && ui->editor->queryRect(&rect) != 0 &&
        rect != nullptr) {
        resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    }
    return ui;
}

// ---- a window of its own (ui:showInterface), for hosts that do not embed ----

int hide(LV2UI_Handle handle) {
    auto* ui = static_cast<GateUi*>(handle);
    if (ui == nullptr || ui->ownDisplay == nullptr) {
        return 0;
    }
    ui->editor->closeEditor();
    XDestroyWindow(ui->ownDisplay, ui->ownWindow);
    XCloseDisplay(ui->ownDisplay);
    ui->ownDisplay = nullptr;
    ui->ownWindow = 0;
    return 0;
}

int show(LV2UI_Handle handle) {
    auto* ui = static_cast<GateUi*>(handle);
    if (ui == nullptr) {
        return 1;
    }
    if (ui->editor->frameView != nullptr) {
        return 0; // embedded in the host's window, or shown already
    }
    ERect* rect = nullptr;
    if (ui->editor->queryRect(&rect) == 0 || rect == nullptr) {
        return 1;
    }
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    const int screen = DefaultScreen(display);
    const ::Window window = XCreateSimpleWindow(
        display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
        static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, kStereo ? kStereoName : kMonoName);
    if (XSizeHints* hints = XAllocSizeHints()) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    // The window manager's close button asks through WM_DELETE_WINDOW; idle() answers it.
    ui->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &ui->deleteWindow, 1);
    XMapWindow(display, window);
    XSync(display, False);
    ui->ownDisplay = display;
    ui->ownWindow = window;
    if (ui->editor->openIn(reinterpret_cast<void*>(static_cast<uintptr_t>(window))) == 0) {
        hide(ui);
        return 1;
    }
    return 0;
}

// True when the user closed the window of our own.
bool ownWindowClosed(GateUi* ui) {
    bool closed = false;
    while (ui->ownDisplay != nullptr && XPending(ui->ownDisplay) > 0) {
        XEvent event;
        XNextEvent(ui->ownDisplay, &event);
        if (event.type == ClientMessage && event.xclient.window == ui->ownWindow &&
            static_cast<Atom>(event.xclient.data.l[0]) == ui->deleteWindow) {
            closed = true;
        }
    }
    return closed;
}

void cleanup(LV2UI_Handle handle) {
    auto* ui = static_cast<GateUi*>(handle);
    if (ui == nullptr) {
        return;
    }
    hide(ui);
    ui->editor->closeEditor();
    delete ui->effect; // the effect deletes the editor it owns
    delete ui;
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    auto* ui = static_cast<GateUi*>(handle);
    if (ui == nullptr || format != 0 || size != sizeof(float) || buffer == nullptr) {
        return;
    }
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    ui->effect->portChanged(port, value);
}

int idle(LV2UI_Handle handle) {
    auto* ui = static_cast<GateUi*>(handle);
    if (ui == nullptr) {
        return 1;
    }
    // A window of our own that the user closed: the host hides the UI and stops idling it.
    if (ownWindowClosed(ui)) {
        return 1;
    }
    // Reads the window's events, lets the controls follow them and redraws what changed.
    ui->editor->idleTick();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};
const LV2UI_Show_Interface kShowInterface = {show, hide};

const void* extensionData(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0) {
        return &kIdleInterface;
    }
    if (uri != nullptr && std::strcmp(uri, LV2_UI__showInterface) == 0) {
        return &kShowInterface;
    }
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kThisUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace

} // namespace kestrune::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kestrune::lv2::kDescriptor : nullptr;
}
