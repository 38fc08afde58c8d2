/*
 * The gate as a plugin effect, built for one or two channels by KESTRUNE_CHANNELS, which fixes its
 * ID, name and bus widths. The table of programs holds every parameter value. applyParam writes a
 * value there and passes it to GateCore, and paramValue and the text functions read it back.
 * process picks either the side-chain or the main input as the key, runs processBlocks and stores
 * the resulting meter like a parameter.
 */
#include "engine/GateEffect.h"

#include "engine/ValueMappings.h"

#include <cmath>
#include <cstring>

#ifndef KESTRUNE_CHANNELS
#error "KESTRUNE_CHANNELS (1 or 2) selects the deliverable this engine is built for"
#endif

namespace kestrune {

namespace {

// Fixed at build time; uniqueId, effectName and the bus widths all follow from it.
constexpr int32_t kChannels = KESTRUNE_CHANNELS;
static_assert(kChannels == 1 || kChannels == 2, "the gate has one or two channels");

// Big-endian four-character identifiers: Q v S t and Q v M n.
constexpr int32_t kStereoId = 0x51765374;
constexpr int32_t kMonoId = 0x51764D6E;
constexpr const char* kStereoName = "Kestrune-Expander ST v1.0.3";
constexpr const char* kMonoName = "Kestrune-Expander MONO v1.0.3";
constexpr const char* kVendorName = "Morvettle";

// Indices 0..10 carry engine settings; the test is unsigned so negative indices fall outside.
bool isEngineParam(int32_t index) {
    return static_cast<uint32_t>(index) <= static_cast<uint32_t>(kParamDuck);
}

// A null destination is skipped and nothing is written.
void copyText(char* text, const char* source) {
    if (text != nullptr) {
        std::strcpy(text, source);
    }
}

} // namespace

int32_t GateEffect::channelCount() {
    return kChannels;
}

int32_t GateEffect::uniqueId() {
    return kChannels == 2 ? kStereoId : kMonoId;
}

const char* GateEffect::effectName() {
    return kChannels == 2 ? kStereoName : kMonoName;
}

// ---- construction ----

GateEffect::GateEffect(audioMasterCallback hostCallback)
    : PluginEffectExt(hostCallback, kGateProgramCount, kGateParamCount),
      programs(makeFactoryPrograms()) {
    // GateCore has set the engine up at 44100 Hz with cleared state; now the program.
    programIndex = 0;
    // Applies every value of program 0 to the engine through applyParam.
    selectProgram(0);

    // Inputs and outputs both match the built channel count.
    hostRecord.numInputs = kChannels;
    hostRecord.numOutputs = kChannels;
    hostRecord.uniqueID = uniqueId();
    declareReplacing(true);
    declareMono(true);
}

GateEffect::~GateEffect() = default;

// ---- parameters and programs ----

void GateEffect::applyParam(int32_t index, float value) {
    if (!isEngineParam(index) || !std::isfinite(value)) {
        return;
    }
    // Stored before being applied, so paramValue and the editor read back exactly what the engine
    // was given. Non-finite values never reach the table.
    programs[programIndex].values[index] = value;
    applyValue(index, value);
}

float GateEffect::paramValue(int32_t index) {
    // An index outside the parameter range reads as 0.
    if (index < 0 || index >= kGateParamCount) {
        return 0.0f;
    }
    return programs[programIndex].values[index];
}

void GateEffect::selectProgram(int32_t index) {
    // The dispatcher checks the index already; a direct call with a bad one changes nothing.
    if (index < 0 || index >= kGateProgramCount) {
        return;
    }
    programIndex = index;
    // Goes through applyParam, so indices that are not engine indices are dropped.
    for (int32_t i = 0; i < kGateParamCount; ++i) {
        applyParam(i, programs[index].values[i]);
    }
}

void GateEffect::renameProgram(char* text) {
    if (text != nullptr) {
        programs[programIndex].assignName(text);
    }
}

void GateEffect::copyProgramName(char* text) {
    copyText(text, programs[programIndex].name.data());
}

void GateEffect::copyParamName(int32_t index, char* text) {
    copyText(text, gateParamName(index));
}

void GateEffect::copyParamUnit(int32_t index, char* text) {
    copyParamName(index, text);
}

void GateEffect::copyParamText(int32_t index, char* text) {
    if (text == nullptr) {
        return;
    }
    if (!isEngineParam(index)) {
        text[0] = '\0';
        return;
    }
    // The text comes from the stored value. The two toggles instead show the engine's flags, which
    // applyValue set at 0.5 and above.
    const float x = programs[programIndex].values[index];
    switch (index) {
    case kParamThreshold:
        formatThreshold(x, text);
        break;
    case kParamAttack:
        formatAttack(x, text);
        break;
    case kParamHold:
        formatHold(x, text);
        break;
    case kParamRelease:
        formatRelease(x, text);
        break;
    case kParamExpandRatio:
        formatRatio(x, text);
        break;
    case kParamRange:
        formatRange(x, text);
        break;
    case kParamKeyListen:
        copyText(text, keyListen ? kKeyListenOnText : kKeyListenOffText);
        break;
    case kParamLowPass:
        formatLowPass(x, text);
        break;
    case kParamHighPass:
        formatHighPass(x, text);
        break;
    case kParamDuck:
        copyText(text, duckMode ? kDuckOnText : kDuckOffText);
        break;
    default: // the meter has no display text
        text[0] = '\0';
        break;
    }
}

// ---- identity ----

bool GateEffect::copyEffectName(char* text) {
    if (text == nullptr) {
        return false;
    }
    copyText(text, effectName());
    return true;
}

bool GateEffect::copyVendorName(char* text) {
    if (text == nullptr) {
        return false;
    }
    copyText(text, kVendorName);
    return true;
}

bool GateEffect::copyProductName(char* text) {
    return copyVendorName(text);
}

// ---- processing ----

template <bool Accumulate>
void GateEffect::process(float** inputs, float** keyInputs, float** outputs, int32_t frames) {
    // A negative count or missing arrays make an empty call: no sample is touched, but the
    // meter is still published.
    bool usable = inputs != nullptr && outputs != nullptr && frames > 0;
    // The call is usable only if every channel has both an input and an output array.
    for (int32_t c = 0; usable && c < kChannels; ++c) {
        usable = inputs[c] != nullptr && outputs[c] != nullptr;
    }
    if (!usable) {
        // With 0 frames processBlocks touches no sample and answers 0, so the meter falls to 0.
        frames = 0;
    }
    bool sideChain = keyInputs != nullptr;
    // The side chain is used only when every key channel is present; otherwise the main input keys
    // itself. processAccumulate and processOverwrite pass null, so they always key from the input.
    for (int32_t c = 0; sideChain && c < kChannels; ++c) {
        sideChain = keyInputs[c] != nullptr;
    }
    float** keySource = sideChain ? keyInputs : inputs;

    const float meterValue = processBlocks<kChannels, Accumulate>(keySource, inputs, outputs,
                                                                  frames, BlockMeter::kHalved);
    // The meter goes through applyParam like a setting, so it lands in the current program's
    // values where paramValue and the editor's syncControls read it. applyValue's switch sets
    // nothing for it.
    applyParam(kParamMeter, meterValue);
}

void GateEffect::processAccumulate(float** inputs, float** outputs, int32_t frames) {
    process<true>(inputs, nullptr, outputs, frames);
}

void GateEffect::processOverwrite(float** inputs, float** outputs, int32_t frames) {
    process<false>(inputs, nullptr, outputs, frames);
}

void GateEffect::processWithKey(float** inputs, float** keyInputs, float** outputs,
                                int32_t frames) {
    process<false>(inputs, keyInputs, outputs, frames);
}

void GateEffect::changeSampleRate(float rate) {
    // A rate that is not a positive number would turn every coefficient into garbage.
    if (!(std::isfinite(rate) && rate > 0.0f)) {
        return;
    }
    PluginEffectExt::changeSampleRate(rate);
    // The engine gets the new rate and cleared state. selectProgram then reapplies every stored
    // value, so the detector and filter settings are rebuilt for that rate.
    GateCore::setSampleRate(rate);
    selectProgram(programIndex);
}

void GateEffect::changeBlockSizeAndRate(int32_t size, float rate) {
    PluginEffectExt::changeBlockSizeAndRate(size, currentRate);
    // The rate passes through changeSampleRate, which makes its own validity check.
    changeSampleRate(rate);
}

} // namespace kestrune
