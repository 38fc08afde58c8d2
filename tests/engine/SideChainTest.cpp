// The gate effect linked directly (one executable per channel count), keyed from a side-chain:
// the key filters, detector and meter follow the key, the gain multiplies the input, key listen
// plays the filtered key; without a key array the effect keys from its input as the host call
// does.
#include "engine/GateEffect.h"

#include "GateSignals.h"
#include "ReferenceGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using Signal = std::vector<std::vector<float>>;

// For every program, with and without key listen, the effect's processWithKey must match
// ReferenceGate fed the same keys, sample by sample and channel by channel.
TEST(GateEffectSideChain, KeyArraysDriveTheGainAsThePerSampleFormulasDo) {
    const int channels = GateEffect::channelCount();
    const std::uint32_t seed = enginetest::testSeed();
    const Signal input = enginetest::drumSignal(2, 3000, seed);
    // The key comes from a different seed than the input, so gain effects cannot be confused with
    // the input's own level.
    Signal key = enginetest::drumSignal(2, 3000, seed + 3, 44100.0f, 1000);
    // Rotating the right key by 400 samples makes the two key channels differ, so any mix-up of
    // left and right in the detector would show.
    std::rotate(key[1].begin(), key[1].begin() + 400, key[1].end());
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    float* keys[2] = {key[0].data(), key[1].data()};

    for (int program = 0; program < kGateProgramCount; ++program) {
        for (const bool listen : {false, true}) {
            SCOPED_TRACE("program " + std::to_string(program) + (listen ? ", key listen" : ""));
            GateEffect effect(nullptr);
            effect.selectProgram(program);
            effect.applyParam(kParamKeyListen, listen ? 1.0f : 0.0f);
            auto values = effect.programs[program].plainValues();
            enginetest::ReferenceGate reference(channels);
            reference.apply(values);

            Signal actual(2, std::vector<float>(3000));
            Signal expected(2, std::vector<float>(3000));
            float* out[2] = {actual[0].data(), actual[1].data()};
            float* ref[2] = {expected[0].data(), expected[1].data()};
            effect.processWithKey(in, keys, out, 3000);
            reference.process(in, ref, 3000, false, nullptr, keys);
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < 3000; ++i) {
                    // The tolerance is relative, so wherever the expected sample is exactly 0 the
                    // effect's output must be exactly 0 too.
                    ASSERT_LE(std::fabs(actual[c][i] - expected[c][i]),
                              1e-6 * std::fabs(expected[c][i]))
                        << "channel " << c << " frame " << i;
                }
            }
        }
    }
}

TEST(GateEffectSideChain, WithoutKeyArraysTheInputIsTheKey) {
    const Signal input = enginetest::drumSignal(2, 2000, enginetest::testSeed());
    float* in[2] = {const_cast<float*>(input[0].data()), const_cast<float*>(input[1].data())};
    // Both channel pointers are null, one of the three ways of giving no usable key.
    float* missing[2] = {nullptr, nullptr};
    Signal plain(2, std::vector<float>(2000));
    float* plainOut[2] = {plain[0].data(), plain[1].data()};
    // host runs the plain path, processOverwrite, giving the output and meter that every keyless
    // call must reproduce.
    GateEffect host(nullptr);
    host.selectProgram(1);
    host.processOverwrite(in, plainOut, 2000);

    // A null array, an array of null channel pointers and the input passed as its own key must
    // each give output equal to the plain path, and the same meter.
    for (float** keyInputs : {static_cast<float**>(nullptr), missing, in}) {
        GateEffect effect(nullptr);
        effect.selectProgram(1);
        Signal output(2, std::vector<float>(2000));
        float* out[2] = {output[0].data(), output[1].data()};
        effect.processWithKey(in, keyInputs, out, 2000);
        EXPECT_EQ(output, plain);
        EXPECT_EQ(effect.paramValue(kParamMeter), host.paramValue(kParamMeter));
    }
}

} // namespace
} // namespace kestrune
