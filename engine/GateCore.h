// The host-independent part of a running gate: the key filters, the detector, the key buffers,
// the values the gain step reads, the setting of one engine parameter, the rate change and the
// block processing with a key input. The VST 2 effect (GateEffect) and the LV2 edition's
// instance (lv2/GateInstance) each hold one and add only their host's side; being the same code,
// they write the same samples for the same settings and input.
//
// The values the gain step reads are Relaxed<>: the VST 2 effect's editor reads them from its
// own thread.
#pragma once

#include "shell/Relaxed.h"

#include "engine/GateDetector.h"
#include "engine/GateKernel.h"
#include "engine/KeyFilter.h"

#include <array>
#include <cstdint>

namespace kestrune {

inline constexpr int32_t kKeyBlockFrames = 512;

class GateCore {
public:
    // What the meter carried from one 512-frame block into the next is.
    enum class BlockMeter {
        kHalved,  // the block's largest gain halved and capped at 1 (the VST 2 meter)
        kLargest, // the largest gain so far
    };

    // At 44100 Hz with cleared state; the settings are those of default-built filters and
    // detector until applyValue sets them.
    GateCore();

    // Sets engine parameter index (kParamThreshold..kParamDuck) to the normalised value; any
    // other index changes nothing.
    void applyValue(int32_t index, float value);
    // New coefficients for rate and cleared state; the caller applies the settings again. A rate
    // that is not a positive number changes nothing.
    void setSampleRate(float rate);
    // Clears the filter histories, the envelope and the key buffers.
    void resetState();
    // The gain of one sample from two filtered key samples (one detector step).
    float gainForKey(float a, float b);
    // The values the gain step reads, as they are now.
    GateSettings currentSettings() const;

    // Processes frames frames of Channels channels (1 or 2) in blocks of kKeyBlockFrames, the
    // settings taken afresh for each block: keys drive the key filters, the detector and the
    // meter, the gain multiplies inputs into outputs (added to them when Accumulate), key listen
    // plays the filtered key. Every array must hold frames samples; keys may be inputs. Answers
    // the meter after the last block (0 for no frames).
    template <int Channels, bool Accumulate>
    float processBlocks(const float* const* keys, const float* const* inputs, float* const* outputs,
                        int64_t frames, BlockMeter meter);

    Relaxed<float> thresholdGain = 0.0f;
    Relaxed<float> expandAmount = 0.0f;
    Relaxed<float> rangeGain = 0.0f;
    Relaxed<bool> keyListen = false;
    Relaxed<bool> duckMode = false;
    std::array<KeyFilter, 2> keyFilters;
    GateDetector detector;
    alignas(64) std::array<std::array<float, kKeyBlockFrames>, 2> keyBuffers{};
    Relaxed<float> sampleRate = 44100.0f;
};

extern template float GateCore::processBlocks<1, false>(const float* const*, const float* const*,
                                                        float* const*, int64_t, BlockMeter);
extern template float GateCore::processBlocks<1, true>(const float* const*, const float* const*,
                                                       float* const*, int64_t, BlockMeter);
extern template float GateCore::processBlocks<2, false>(const float* const*, const float* const*,
                                                        float* const*, int64_t, BlockMeter);
extern template float GateCore::processBlocks<2, true>(const float* const*, const float* const*,
                                                       float* const*, int64_t, BlockMeter);

} // namespace kestrune
