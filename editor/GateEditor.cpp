/*
 * Builds the gate's panel once in the constructor (seven bitmaps, then nineteen controls) and
 * keeps those same controls for the editor's whole life. Each openIn makes a new Frame on the
 * host's window and adds the controls to it; closeEditor takes them off again and lets the frame
 * go. Values travel both ways through the parameter index, which is also each control's tag.
 * Parameter changes reach syncControls, which touches controls only while controlsShown is set.
 * Control moves reach controlChanged, which hands them to the effect.
 */
#include "editor/GateEditor.h"

#include "controls/Fader.h"
#include "controls/LevelMeter.h"
#include "controls/RotaryKnob.h"
#include "controls/ToggleButton.h"
#include "controls/ValueReadout.h"
#include "engine/ValueMappings.h"
#include "graphics/Bitmap.h"
#include "graphics/Frame.h"
#include "shell/PluginEffectExt.h"

#include <algorithm>

namespace kestrune {

namespace {

// The knob index is also the knob's tag and its parameter index, 0 to 5.
constexpr int kKnobCount = 6;
constexpr int kKnobPictures = 25;
constexpr int kReadoutFont = 4; // 11-pixel Arial
constexpr int kReadoutStyle = 1;
constexpr int kMeterSegments = 64;
constexpr int kMeterHorizontal = 1;
constexpr float kMeterDecayStep = 0.05f;
constexpr int kFaderOriginLeft = 8;

// Indexed by knob index, so reordering this table puts the wrong text format on a readout.
constexpr ValueFormatter kKnobFormatters[kKnobCount] = {
    formatThreshold, formatAttack, formatHold, formatRelease, formatRatio, formatRange,
};

// Nulls the slot after release, so calling it a second time on the same slot does nothing.
template <typename Slot>
void releaseInto(Slot*& slot) {
    if (slot) {
        slot->release();
        slot = nullptr;
    }
}

} // namespace

// ---- construction and destruction ----

GateEditor::GateEditor(PluginEffect* effect) : GuiEditor(effect) {
    // Every slot is null before anything can throw, so the release calls in the catch block skip
    // controls that were never built.
    clearControlSlots();
    frameView = nullptr;
    // Out of memory part of the way: what was built goes again before the failure goes on to
    // the plug-in, which then hands out no effect.
    try {
        // If a load throws, the bitmaps not yet reached are still null from their member
        // initialisers and releaseBitmaps passes over them.
        backgroundBitmap = new Bitmap(kBitmapBackground);
        knobStrip = new Bitmap(kBitmapKnobStrip);
        faderTrack = new Bitmap(kBitmapFaderTrack);
        faderHandle = new Bitmap(kBitmapFaderHandle);
        meterLitBitmap = new Bitmap(kBitmapMeterLit);
        meterUnlitBitmap = new Bitmap(kBitmapMeterUnlit);
        buttonBitmap = new Bitmap(kBitmapButton);

        editorRect.top = 0;
        editorRect.left = 0;
        // The editor's size is the background bitmap's size, narrowed to the 16-bit fields of the
        // rectangle.
        editorRect.bottom = static_cast<int16_t>(backgroundBitmap->height);
        editorRect.right = static_cast<int16_t>(backgroundBitmap->width);

        buildControls();
    } catch (...) {
        // Controls go before bitmaps, since the controls were built with those bitmaps.
        releaseControls();
        releaseBitmaps();
        throw;
    }
}

GateEditor::~GateEditor() {
    // The host closes the editor before it closes the effect; a host that does not still gets
    // its window taken down here.
    closeEditor();
    // The controls were never handed to anyone after the last close: they go with the editor.
    releaseControls();
    // Bitmaps last, for the same reason as in the constructor.
    releaseBitmaps();
}

void GateEditor::releaseBitmaps() {
    releaseInto(backgroundBitmap);
    releaseInto(knobStrip);
    releaseInto(faderTrack);
    releaseInto(faderHandle);
    releaseInto(meterLitBitmap);
    releaseInto(meterUnlitBitmap);
    releaseInto(buttonBitmap);
}

void GateEditor::clearControlSlots() {
    paramKnobs.fill(nullptr);
    paramReadouts.fill(nullptr);
    filterFaders.fill(nullptr);
    filterReadouts.fill(nullptr);
    reductionMeter = nullptr;
    keyListenButton = nullptr;
    duckButton = nullptr;
}

// Each control that reports changes gets this editor as its listener and its parameter index as
// its tag.
void GateEditor::buildControls() {
    ValueListener* listener = this;
    // A missing strip has width 0; the knob still needs a positive picture height.
    const int pictureSize = std::max(1, static_cast<int>(knobStrip->width));

    for (int i = 0; i < kKnobCount; ++i) {
        // The knobs are 50 pixels apart. For i = 0, x = 70, so the knob's left edge is at 30 and
        // the readout spans 20 to 70. For i = 5, x = 320, so the knob starts at 280.
        const int x = 70 + 50 * i;
        paramKnobs[i] =
            new FilmstripKnob(GuiRect(x - 40, 70, x - 40 + pictureSize, 70 + pictureSize), listener,
                              i, kKnobPictures, pictureSize, knobStrip, GuiPoint(0, 0));
        paramKnobs[i]->putValue(attachedEffect->paramValue(i));

        // Readouts get no listener, so they only show values and never report them back.
        paramReadouts[i] = new ValueReadout(GuiRect(x - 50, 55, x, 65), nullptr, kReadoutStyle);
        paramReadouts[i]->setFontIndex(kReadoutFont);
        paramReadouts[i]->setInkColor(labelWhite);
        paramReadouts[i]->setFillColor(panelGrey);
        paramReadouts[i]->setEdgeColor(panelGrey);
        paramReadouts[i]->putValue(attachedEffect->paramValue(i));
    }
    for (int i = 0; i < kKnobCount; ++i) {
        paramReadouts[i]->setFormatter(kKnobFormatters[i]);
    }

    // The meter is placed at (148, 30) and sized to the lit bitmap. It starts at 0 until parameter
    // 9 is synced.
    reductionMeter =
        new LevelMeter(GuiRect(148, 30, 148 + meterLitBitmap->width, 30 + meterLitBitmap->height),
                       meterLitBitmap, meterUnlitBitmap, kMeterSegments, kMeterHorizontal);
    reductionMeter->setDecayStep(kMeterDecayStep);
    reductionMeter->putValue(0.0f);

    const int buttonHeight = buttonBitmap->height / 2;
    // Tag 6 is key listen and tag 10 is duck, which is the same mapping syncControls uses.
    keyListenButton = new ToggleButton(
        GuiRect(16, 148, 16 + buttonBitmap->width, 148 + buttonHeight), listener, 6, buttonBitmap);
    keyListenButton->putValue(attachedEffect->paramValue(6));
    duckButton = new ToggleButton(GuiRect(61, 148, 61 + buttonBitmap->width, 148 + buttonHeight),
                                  listener, 10, buttonBitmap);
    duckButton->putValue(attachedEffect->paramValue(10));

    // The handle travels from x = 158 to the end of the track minus the handle's width, so it
    // stays inside the track. For a 120-pixel track and a 10-pixel handle, that end is 268.
    const int travelEnd = 158 + faderTrack->width - faderHandle->width;
    const int faderTops[2] = {145, 160};
    const int readoutTops[2] = {144, 159};
    const ValueFormatter faderFormatters[2] = {formatLowPass, formatHighPass};
    // Fader i carries parameter 7 + i: 7 for the low-pass and 8 for the high-pass, matching
    // faderFormatters.
    for (int i = 0; i < 2; ++i) {
        const int tag = 7 + i;
        filterFaders[i] = new HorizontalFader(
            GuiRect(158, faderTops[i], 158 + faderTrack->width, faderTops[i] + faderTrack->height),
            listener, tag, 158, travelEnd, faderHandle, faderTrack, GuiPoint(0, 0),
            kFaderOriginLeft);
        filterFaders[i]->setHandleOrigin(GuiPoint(0, 0));
        filterFaders[i]->putValue(attachedEffect->paramValue(tag));
    }
    for (int i = 0; i < 2; ++i) {
        const int tag = 7 + i;
        // Each readout sits one pixel above its fader and spans x 289 to 339.
        filterReadouts[i] = new ValueReadout(GuiRect(289, readoutTops[i], 339, readoutTops[i] + 10),
                                             nullptr, kReadoutStyle);
        filterReadouts[i]->setFontIndex(kReadoutFont);
        filterReadouts[i]->setInkColor(labelWhite);
        filterReadouts[i]->setFillColor(panelGrey);
        filterReadouts[i]->setEdgeColor(panelGrey);
        filterReadouts[i]->putValue(attachedEffect->paramValue(tag));
        filterReadouts[i]->setFormatter(faderFormatters[i]);
    }
}

void GateEditor::releaseControls() {
    // Releases every slot. Slots still null, for example after a construction that stopped part of
    // the way, are skipped.
    for (auto& knob : paramKnobs) {
        releaseInto(knob);
    }
    for (auto& readout : paramReadouts) {
        releaseInto(readout);
    }
    for (auto& fader : filterFaders) {
        releaseInto(fader);
    }
    for (auto& readout : filterReadouts) {
        releaseInto(readout);
    }
    releaseInto(reductionMeter);
    releaseInto(keyListenButton);
    releaseInto(duckButton);
}

// Twelve knob entries, four fader entries and three more make 19 in all. A new control means a
// larger array here as well. Each readout comes before its own control in the list.
std::array<Control*, 19> GateEditor::controlsInFrameOrder() const {
    std::array<Control*, 19> order{};
    std::size_t n = 0;
    for (int i = 0; i < kKnobCount; ++i) {
        order[n++] = paramReadouts[i];
        order[n++] = paramKnobs[i];
    }
    order[n++] = filterReadouts[0];
    order[n++] = filterFaders[0];
    order[n++] = filterReadouts[1];
    order[n++] = filterFaders[1];
    order[n++] = reductionMeter;
    order[n++] = keyListenButton;
    order[n++] = duckButton;
    return order;
}

// ---- opening and closing ----

int32_t GateEditor::openIn(void* parent) {
    // The base class opens first, then the editor's own frame is built.
    GuiEditor::openIn(parent);
    if (frameView) {
        closeEditor(); // a second open without a close: start over with a fresh window
    }
    // The frame takes the parent as a platform window and has the background bitmap's size.
    frameView = new Frame(GuiRect(0, 0, backgroundBitmap->width, backgroundBitmap->height),
                          static_cast<platform::Window>(parent), this);
    if (!frameView->window) {
        // The parent is not a window of this system (or none was given): refuse it.
        closeEditor();
        return 0;
    }
    frameView->setBackground(backgroundBitmap);
    // The flag must be set before the sync loop, because syncControls returns at once while it is
    // clear.
    controlsShown.store(true, std::memory_order_relaxed);
    // Indices above 10 are ignored by syncControls, so only 0 to 10 put values.
    for (int32_t index = 0; index < 14; ++index) {
        syncControls(index);
    }
    // The controls are added only after they already hold the effect's current values.
    addControlsToFrame();
    return 1;
}

void GateEditor::closeEditor() {
    if (!frameView) {
        return;
    }
    // The flag is cleared first, so later syncControls calls skip controls that are leaving the
    // frame.
    controlsShown.store(false, std::memory_order_relaxed);
    removeControlsFromFrame();
    // Let go of the frame: a control that follows the mouse (the host closed the editor from
    // inside the idle call the control made) still holds it, and it goes when the drag ends.
    frameView->release();
    frameView = nullptr;
}

void GateEditor::addControlsToFrame() {
    for (Control* control : controlsInFrameOrder()) {
        if (control) {
            frameView->addView(control);
        }
    }
}

void GateEditor::removeControlsFromFrame() {
    if (!frameView) {
        return;
    }
    for (Control* control : controlsInFrameOrder()) {
        if (control) {
            // The controls remain the editor's own; the next openIn adds the same ones again.
            frameView->removeView(control, false);
        }
    }
}

// ---- keeping controls and parameters in step ----

void GateEditor::idleTick() {
    GuiEditor::idleTick();
    // Asks for a redraw on every idle tick, so meter values set from other threads get shown.
    requestRefresh();
}

void GateEditor::paramChanged(int32_t index, float) {
    // The value passed in is not used; syncControls reads the effect's stored value. The audio
    // thread's meter update, index 9, comes in this way.
    syncControls(index);
    requestRefresh();
}

void GateEditor::syncControls(int32_t index) {
    if (!controlsShown.load(std::memory_order_relaxed) || index < 0 || index > 10) {
        return;
    }
    auto show = [&](Control* control) {
        if (control) {
            control->putValue(attachedEffect->paramValue(index));
        }
    };
    // Indices 0 to 5 are knob and readout pairs, 6 is key listen, 7 and 8 are the filters, 9 is
    // the meter and 10 is duck.
    if (index <= 5) {
        show(paramReadouts[index]);
        show(paramKnobs[index]);
    } else if (index == 6) {
        show(keyListenButton);
    } else if (index == 7 || index == 8) {
        show(filterFaders[index - 7]);
        show(filterReadouts[index - 7]);
    } else if (index == 9) {
        show(reductionMeter);
    } else {
        show(duckButton);
    }
}

void GateEditor::controlChanged(GraphicsContext* context, Control* control) {
    if (!control) {
        return;
    }
    const int32_t tag = control->readTag();
    // Tags outside 0 to 13 are dropped. Anything else goes to the effect, which stores the value
    // and reports it to the host as automation.
    if (tag < 0 || tag > 13) {
        return;
    }
    attachedEffect->applyParamAndAutomate(tag, control->readValue());
    if (context) {
        // Repainting happens only when a drawing context was given.
        control->repaintIfNeeded(context);
    }
}

} // namespace kestrune
