// The gate effect: fourteen parameters, four programs, the effect's identity, and the audio
// processing of the key-filtered gate, expander and ducker.
//
// The channel count is fixed when the engine is built (KESTRUNE_CHANNELS, see GateEffect.cpp):
// this class's layout is the same in both builds, only its behaviour follows the count.
#pragma once

#include "engine/GateCore.h"
#include "engine/GateProgram.h"
#include "shell/PluginEffectExt.h"

#include <array>
#include <cstdint>

namespace kestrune {

// The key filters, the detector, the gain values and the processing come from GateCore; this
// class adds the parameters, the programs and the VST 2 effect's side.
class GateEffect : public PluginEffectExt, public GateCore {
public:
    explicit GateEffect(audioMasterCallback hostCallback);
    ~GateEffect() override;

    // ---- parameters and programs ----
    void applyParam(int32_t index, float value) override;
    float paramValue(int32_t index) override;
    void selectProgram(int32_t index) override;
    void renameProgram(char* text) override;
    void copyProgramName(char* text) override;
    void copyParamUnit(int32_t index, char* text) override;
    void copyParamText(int32_t index, char* text) override;
    void copyParamName(int32_t index, char* text) override;

    // ---- identity ----
    bool copyEffectName(char* text) override;
    bool copyVendorName(char* text) override;
    bool copyProductName(char* text) override;

    // ---- processing ----
    void processAccumulate(float** inputs, float** outputs, int32_t frames) override;
    void processOverwrite(float** inputs, float** outputs, int32_t frames) override;
    // Processing (replacing) with a side-chain key: keyInputs, one array per channel, drives the
    // key filters, the detector and the meter, while the gain multiplies the inputs and key
    // listen plays the filtered key. Null keyInputs, or a null array in it, keys from the inputs.
    void processWithKey(float** inputs, float** keyInputs, float** outputs, int32_t frames);
    void changeSampleRate(float rate) override;
    // A host may set the rate together with the block size; the engine follows it as it does
    // for a rate set alone.
    void changeBlockSizeAndRate(int32_t size, float rate) override;

    // Channel count of this build: 2 for Kestrune_ST, 1 for Kestrune_mono.
    static int32_t channelCount();
    static int32_t uniqueId();
    static const char* effectName();

    std::array<GateProgram, kGateProgramCount> programs;

private:
    template <bool Accumulate>
    void process(float** inputs, float** keyInputs, float** outputs, int32_t frames);
};

} // namespace kestrune
