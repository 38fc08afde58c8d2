#include "lv2/GateInstance.h"

#include "engine/GateProgram.h"

#include <cmath>
#include <cstring>

namespace kestrune::lv2 {

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// ---- construction ----

GateInstance::GateInstance(int channels, double sampleRate) : channels_(channels == 1 ? 1 : 2) {
    // As the VST 2 effect is built: the engine at 44100 Hz (GateCore's construction) with the
    // "init" program...
    const GateProgram init;
    for (int s = 0; s < kSettingCount; ++s) {
        applied_[s] = init.values[kSettings[s].engineIndex];
    }
    for (int s = 0; s < kSettingCount; ++s) {
        core_.applyValue(kSettings[s].engineIndex, applied_[s]);
    }
    // ...then the host's rate, as a host sets it on the effect before processing.
    const auto rate = static_cast<float>(sampleRate);
    if (std::isfinite(rate) && rate > 0.0f) {
        changeSampleRate(rate);
    }
}

void GateInstance::changeSampleRate(float rate) {
    core_.setSampleRate(rate);
    for (int s = 0; s < kSettingCount; ++s) {
        core_.applyValue(kSettings[s].engineIndex, applied_[s]);
    }
}

void GateInstance::activate() {
    core_.resetState();
}

void GateInstance::connectPort(std::uint32_t port, void* data) {
    if (port < static_cast<std::uint32_t>(portCount())) {
        ports_[port] = data;
    }
}

// ---- settings ----

// Settings whose port changed are applied in parameter order, as a program change applies them.
void GateInstance::readControls() {
    for (int s = 0; s < kSettingCount; ++s) {
        const auto* port = static_cast<const float*>(ports_[kFirstSettingPort + s]);
        if (port == nullptr) {
            continue;
        }
        const float unit = *port;
        const std::uint32_t bits = bitsOf(unit);
        if (portSeen_[s] && bits == appliedPortBits_[s]) {
            continue;
        }
        portSeen_[s] = true;
        appliedPortBits_[s] = bits;
        const float value = valueFromUnit(s, unit);
        if (value < 0.0f || bitsOf(value) == bitsOf(applied_[s])) {
            continue; // not a number, or the engine runs with this value already
        }
        applied_[s] = value;
        core_.applyValue(kSettings[s].engineIndex, value);
    }
}

// ---- processing ----

void GateInstance::run(std::uint32_t frames) {
    readControls();

    const float* inputs[kMaxChannels] = {};
    const float* sideChain[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    bool usable = true;
    bool sideChainConnected = true;
    for (int c = 0; c < channels_; ++c) {
        inputs[c] = static_cast<const float*>(ports_[inputPort(c)]);
        outputs[c] = static_cast<float*>(ports_[outputPort(channels_, c)]);
        sideChain[c] = static_cast<const float*>(ports_[sideChainPort(channels_, c)]);
        usable = usable && inputs[c] != nullptr && outputs[c] != nullptr;
        sideChainConnected = sideChainConnected && sideChain[c] != nullptr;
    }
    if (!usable || frames == 0) {
        return;
    }
    // The side-chain keys the gate when the Key control asks for it and the host connected it.
    const auto* keyPort = static_cast<const float*>(ports_[kKeyPort]);
    const bool useSideChain = keyPort != nullptr && *keyPort >= 0.5f && sideChainConnected;
    const float* const* keySource = useSideChain ? sideChain : inputs;

    // The largest gain of the call; the VST 2 meter reads the same gain, halved.
    const float largestGain =
        channels_ == 2 ? core_.processBlocks<2, false>(keySource, inputs, outputs, frames,
                                                       GateCore::BlockMeter::kLargest)
                       : core_.processBlocks<1, false>(keySource, inputs, outputs, frames,
                                                       GateCore::BlockMeter::kLargest);

    if (auto* gainPort = static_cast<float*>(ports_[kGainPort]); gainPort != nullptr) {
        *gainPort = gainPortValue(largestGain);
    }
}

} // namespace kestrune::lv2
