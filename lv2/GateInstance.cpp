#include "lv2/GateInstance.h"

#include "engine/GateProgram.h"
#include "engine/ValueMappings.h"

#include <cmath>
#include <cstring>

namespace kestrune::lv2 {

namespace {

constexpr float kConstructionRate = 44100.0f;

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// ---- construction ----

GateInstance::GateInstance(int channels, double sampleRate) : channels_(channels == 1 ? 1 : 2) {
    // As the VST 2 effect is built: the engine at 44100 Hz with the "init" program...
    detector_.setSampleRate(kConstructionRate);
    for (KeyFilter& filter : keyFilters_) {
        filter.setSampleRate(kConstructionRate);
    }
    resetState();
    const GateProgram init;
    for (int s = 0; s < kSettingCount; ++s) {
        applied_[s] = init.values[kSettings[s].engineIndex];
    }
    for (int s = 0; s < kSettingCount; ++s) {
        applyValue(kSettings[s].engineIndex, applied_[s]);
    }
    // ...then the host's rate, as a host sets it on the effect before processing.
    const auto rate = static_cast<float>(sampleRate);
    if (std::isfinite(rate) && rate > 0.0f) {
        changeSampleRate(rate);
    }
}

void GateInstance::changeSampleRate(float rate) {
    detector_.setSampleRate(rate);
    for (KeyFilter& filter : keyFilters_) {
        filter.setSampleRate(rate);
    }
    resetState();
    for (int s = 0; s < kSettingCount; ++s) {
        applyValue(kSettings[s].engineIndex, applied_[s]);
    }
}

void GateInstance::resetState() {
    detector_.reset();
    for (KeyFilter& filter : keyFilters_) {
        filter.clearLowPassHistory();
        filter.clearHighPassHistory();
    }
    for (auto& buffer : keyBuffers_) {
        buffer.fill(0.0f);
    }
}

void GateInstance::activate() {
    resetState();
}

void GateInstance::connectPort(std::uint32_t port, void* data) {
    if (port < static_cast<std::uint32_t>(portCount())) {
        ports_[port] = data;
    }
}

// ---- settings ----

// The engine side of the VST 2 effect's setting of one parameter, index by index.
void GateInstance::applyValue(int engineIndex, float value) {
    switch (engineIndex) {
    case kParamThreshold:
        detector_.setThreshold(value);
        thresholdGain_ = thresholdGainFromValue(value);
        break;
    case kParamAttack:
        detector_.setAttack(value);
        break;
    case kParamHold:
        detector_.setHold(value);
        break;
    case kParamRelease:
        detector_.setRelease(value);
        break;
    case kParamExpandRatio:
        expandAmount_ = ratioFromValue(value);
        break;
    case kParamRange:
        rangeGain_ = value;
        break;
    case kParamKeyListen:
        keyListen_ = static_cast<double>(value) >= 0.5;
        break;
    case kParamLowPass:
        for (KeyFilter& filter : keyFilters_) {
            filter.setCutoff(KeyFilter::kLowPass, value);
        }
        break;
    case kParamHighPass:
        for (KeyFilter& filter : keyFilters_) {
            filter.setCutoff(KeyFilter::kHighPass, value);
        }
        break;
    case kParamDuck:
        duckMode_ = static_cast<double>(value) >= 0.5;
        break;
    default:
        break;
    }
}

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
        applyValue(kSettings[s].engineIndex, value);
    }
}

GateSettings GateInstance::currentSettings() const {
    GateSettings settings;
    settings.thresholdGain = thresholdGain_;
    settings.expandAmount = expandAmount_;
    settings.rangeGain = rangeGain_;
    settings.keyListen = keyListen_;
    settings.duckMode = duckMode_;
    return settings;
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

    float* keys[kMaxChannels] = {keyBuffers_[0].data(), keyBuffers_[1].data()};
    // The largest gain of the call; the VST 2 meter reads the same gain, halved.
    float largestGain = 0.0f;
    const auto total = static_cast<std::int64_t>(frames);
    for (std::int64_t offset = 0; offset < total; offset += kBlockFrames) {
        const auto n = static_cast<std::int32_t>(total - offset < kBlockFrames ? total - offset
                                                                               : kBlockFrames);
        const float* key[kMaxChannels] = {};
        const float* in[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        for (int c = 0; c < channels_; ++c) {
            key[c] = keySource[c] + offset;
            in[c] = inputs[c] + offset;
            out[c] = outputs[c] + offset;
        }
        const GateSettings settings = currentSettings();
        if (channels_ == 2) {
            largestGain = runGateBlock<2, false>(keyFilters_.data(), detector_, keys, settings, key,
                                                 in, out, n, largestGain);
        } else {
            largestGain = runGateBlock<1, false>(keyFilters_.data(), detector_, keys, settings, key,
                                                 in, out, n, largestGain);
        }
    }

    if (auto* gainPort = static_cast<float*>(ports_[kGainPort]); gainPort != nullptr) {
        *gainPort = gainPortValue(largestGain);
    }
}

} // namespace kestrune::lv2
