// The gate's processing written out plainly, one sample at a time, from the building blocks'
// per-sample formulas: the oracle the optimised processing loop is compared with.
#pragma once

#include "engine/GateDetector.h"
#include "engine/GateProgram.h"
#include "engine/KeyFilter.h"
#include "engine/ValueMappings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrune::enginetest {

class ReferenceGate {
public:
    // Only the rate is set here. Gains and flags keep their member defaults (all 0 or false) until
    // apply is called, so callers apply a program's values before process.
    explicit ReferenceGate(int channels, float rate = 44100.0f) : channels_(channels) {
        detector.setSampleRate(rate);
        for (KeyFilter& f : filters) {
            f.setSampleRate(rate);
        }
    }

    // Sends each parameter where the effect's state lives. Threshold goes both to the detector
    // and, as a gain, to gateGain. Each cutoff goes to both channel filters. Key listen and duck
    // switch on at 0.5, and unknown indices change nothing.
    void apply(int index, float x) {
        switch (index) {
        case kParamThreshold:
            detector.setThreshold(x);
            thresholdGain = thresholdGainFromValue(x);
            break;
        case kParamAttack:
            detector.setAttack(x);
            break;
        case kParamHold:
            detector.setHold(x);
            break;
        case kParamRelease:
            detector.setRelease(x);
            break;
        case kParamExpandRatio:
            expandAmount = ratioFromValue(x);
            break;
        case kParamRange:
            rangeGain = x;
            break;
        case kParamKeyListen:
            keyListen = x >= 0.5;
            break;
        case kParamLowPass:
        case kParamHighPass:
            for (KeyFilter& f : filters) {
                f.setCutoff(index == kParamLowPass ? 0 : 1, x);
            }
            break;
        case kParamDuck:
            duckMode = x >= 0.5;
            break;
        default:
            break;
        }
    }

    // Applies every parameter in index order, as a program load would.
    void apply(const std::array<float, kGateParamCount>& values) {
        for (int i = 0; i < kGateParamCount; ++i) {
            apply(i, values[i]);
        }
    }

    // Duck mode uses only the detector's duck step and the range; threshold and ratio are used
    // only in gate mode.
    float gainForKey(float a, float b) {
        if (duckMode) {
            return duckGain(detector.duckStep(a, b), rangeGain);
        }
        return gateGain(detector.gateStep(a, b), thresholdGain, expandAmount, rangeGain);
    }

    // One processing call; answers the meter value. gains (if given) receives every sample's
    // gain. keyInputs (if given) is a side-chain key in place of the inputs.
    float process(float* const* inputs, float* const* outputs, int32_t frames, bool accumulate,
                  std::vector<float>* gains = nullptr, float* const* keyInputs = nullptr) {
        // Without a side-chain the inputs themselves are the key.
        float* const* keySource = keyInputs != nullptr ? keyInputs : inputs;
        float meter = 0.0f;
        // Blocks of at most 512 frames match the scratch arrays. For example, 3000 frames run five
        // full blocks and a last one of 440.
        for (int32_t start = 0; start < frames; start += 512) {
            const int32_t n = frames - start < 512 ? frames - start : 512;
            // Only two rows, so channels_ must be 1 or 2.
            std::array<std::array<float, 512>, 2> key{};
            for (int c = 0; c < channels_; ++c) {
                for (int32_t i = 0; i < n; ++i) {
                    key[c][i] = keySource[c][start + i];
                }
            }
            // The whole block of key samples is filtered before any gain is computed. Each
            // channel's filter still sees its samples in order, so the result equals filtering
            // sample by sample.
            for (int32_t i = 0; i < n; ++i) {
                for (int c = 0; c < channels_; ++c) {
                    key[c][i] = filters[c].filterSample(key[c][i]);
                }
            }
            for (int32_t i = 0; i < n; ++i) {
                // Mono passes channel 0 as both detector inputs; stereo passes left and right.
                const float g = gainForKey(key[0][i], key[channels_ - 1][i]);
                if (gains) {
                    gains->push_back(g);
                }
                for (int c = 0; c < channels_; ++c) {
                    // Key listen outputs the filtered key in place of the gained input.
                    const float y = keyListen ? key[c][i] : g * inputs[c][start + i];
                    if (accumulate) {
                        outputs[c][start + i] += y;
                    } else {
                        outputs[c][start + i] = y;
                    }
                }
                // Holds the largest gain seen, including the halved value carried from earlier
                // blocks.
                if (meter < g) {
                    meter = g;
                }
            }
            // Halving after each block means a steady gain g reports g/2: the next block's peak g
            // is halved again. A larger earlier peak fades by half per block.
            meter *= 0.5f;
            if (meter > 1.0f) {
                meter = 1.0f;
            }
        }
        return meter;
    }

    std::array<KeyFilter, 2> filters;
    GateDetector detector;
    float thresholdGain = 0.0f;
    float expandAmount = 0.0f;
    float rangeGain = 0.0f;
    bool keyListen = false;
    bool duckMode = false;

private:
    int channels_;
};

} // namespace kestrune::enginetest
