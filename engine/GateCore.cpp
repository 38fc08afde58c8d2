/*
 * Holds the state of a running gate and changes it in three ways. applyValue turns one normalised
 * parameter into detector, filter or gain settings. setSampleRate rebuilds the coefficients and
 * clears the state. processBlocks runs the audio in 512-frame blocks through runGateBlock. For
 * each block it takes a fresh GateSettings snapshot, and it carries the meter value from one block
 * into the next.
 */
#include "engine/GateCore.h"

#include "engine/GateProgram.h"
#include "engine/ValueMappings.h"

#include <cmath>

namespace kestrune {

GateCore::GateCore() {
    // The members above have run the construction of the filters, the detector and the zeroed
    // key buffers; now the rate and the state.
    detector.setSampleRate(sampleRate);
    for (KeyFilter& filter : keyFilters) {
        filter.setSampleRate(sampleRate);
    }
    // The state is cleared only after the rate is set on the detector and both filters.
    resetState();
}

// ---- settings ----

void GateCore::applyValue(int32_t index, float value) {
    switch (index) {
    // The threshold feeds both the detector's knee and thresholdGain, which the gate curve reads.
    case kParamThreshold:
        detector.setThreshold(value);
        thresholdGain = thresholdGainFromValue(value);
        break;
    case kParamAttack:
        detector.setAttack(value);
        break;
    case kParamHold:
        detector.setHold(value);
        break;
    case kParamRelease:
        detector.setRelease(value);
        break;
    case kParamExpandRatio:
        expandAmount = ratioFromValue(value);
        break;
    case kParamRange:
        // The range is stored unmapped, as the normalised value itself.
        rangeGain = value;
        break;
    case kParamKeyListen:
        // On from 0.5 up: 0.5 gives true and 0.49 gives false. The duck case below uses the same
        // rule.
        keyListen = static_cast<double>(value) >= 0.5;
        break;
    case kParamLowPass:
        // Both key filters get the same cutoff, so the two key channels are filtered alike.
        for (KeyFilter& filter : keyFilters) {
            filter.setCutoff(KeyFilter::kLowPass, value);
        }
        break;
    case kParamHighPass:
        for (KeyFilter& filter : keyFilters) {
            filter.setCutoff(KeyFilter::kHighPass, value);
        }
        break;
    case kParamDuck:
        duckMode = static_cast<double>(value) >= 0.5;
        break;
    default: // the meter and anything else set nothing here
        break;
    }
}

void GateCore::setSampleRate(float rate) {
    // A rate that is not a positive number would turn every coefficient into garbage.
    if (!(std::isfinite(rate) && rate > 0.0f)) {
        return;
    }
    sampleRate = rate;
    detector.setSampleRate(rate);
    for (KeyFilter& filter : keyFilters) {
        filter.setSampleRate(rate);
    }
    // Cleared after the new coefficients, so no filter history from the old rate carries over.
    resetState();
}

void GateCore::resetState() {
    detector.reset();
    for (KeyFilter& filter : keyFilters) {
        filter.clearLowPassHistory();
        filter.clearHighPassHistory();
    }
    for (auto& buffer : keyBuffers) {
        buffer.fill(0.0f);
    }
}

float GateCore::gainForKey(float a, float b) {
    // Duck mode uses duckStep and the range alone. Gate mode uses the knee excess with threshold,
    // ratio and range.
    if (duckMode) {
        return duckGain(detector.duckStep(a, b), rangeGain);
    }
    return gateGain(detector.gateStep(a, b), thresholdGain, expandAmount, rangeGain);
}

GateSettings GateCore::currentSettings() const {
    // Each Relaxed field is read once, so a block works from one fixed copy even if another thread
    // writes meanwhile.
    GateSettings settings;
    settings.thresholdGain = thresholdGain;
    settings.expandAmount = expandAmount;
    settings.rangeGain = rangeGain;
    settings.keyListen = keyListen;
    settings.duckMode = duckMode;
    return settings;
}

// ---- processing ----

template <int Channels, bool Accumulate>
float GateCore::processBlocks(const float* const* keys, const float* const* inputs,
                              float* const* outputs, int64_t frames, BlockMeter meter) {
    static_assert(Channels == 1 || Channels == 2, "the gate has one or two channels");
    // Both scratch buffers are reused by every block and every call.
    float* buffers[2] = {keyBuffers[0].data(), keyBuffers[1].data()};
    float meterValue = 0.0f;
    // For 1300 frames this gives blocks of 512, 512 and 276. For 0 frames the loop does not run
    // and 0 is returned.
    for (int64_t offset = 0; offset < frames; offset += kKeyBlockFrames) {
        const auto n = static_cast<int32_t>(frames - offset < kKeyBlockFrames ? frames - offset
                                                                              : kKeyBlockFrames);
        // With one channel the second pointers stay null.
        const float* key[2] = {};
        const float* in[2] = {};
        float* out[2] = {};
        for (int32_t c = 0; c < Channels; ++c) {
            key[c] = keys[c] + offset;
            in[c] = inputs[c] + offset;
            out[c] = outputs[c] + offset;
        }
        // The settings are taken per block: a change from another thread during a call acts
        // from the next block on.
        const GateSettings settings = currentSettings();
        // meterValue goes in and comes back out, so with kLargest it keeps growing across blocks.
        meterValue = runGateBlock<Channels, Accumulate>(keyFilters.data(), detector, buffers,
                                                        settings, key, in, out, n, meterValue);
        if (meter == BlockMeter::kHalved) {
            // A block result of 1.6 becomes 0.8. A result of 2.4 becomes 1.2 and is capped at 1.
            // That value is then carried into the next block.
            meterValue *= 0.5f;
            if (meterValue > 1.0f) {
                meterValue = 1.0f;
            }
        }
    }
    return meterValue;
}

// Explicit instantiations of the four channel and accumulate combinations that the header declares
// extern.
template float GateCore::processBlocks<1, false>(const float* const*, const float* const*,
                                                 float* const*, int64_t, BlockMeter);
template float GateCore::processBlocks<1, true>(const float* const*, const float* const*,
                                                float* const*, int64_t, BlockMeter);
template float GateCore::processBlocks<2, false>(const float* const*, const float* const*,
                                                 float* const*, int64_t, BlockMeter);
template float GateCore::processBlocks<2, true>(const float* const*, const float* const*,
                                                float* const*, int64_t, BlockMeter);

} // namespace kestrune
