// The DSP binary of Kestrune.lv2 loaded as a host loads it, against the VST 2 plug-ins loaded the
// same way: the same samples for the same settings, the side-chain key, the gain output, real-time
// safety and bad input.
#include "Lv2TestSupport.h"

#include "engine/GateProgram.h"
#include "tests/engine/GateSignals.h"
#include "tests/host/CountedAllocations.h"
#include "tests/host/PluginLibrary.h"
#include "tests/host/RecordingHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using lv2test::DspLibrary;
using lv2test::firstDifference;
using lv2test::Lv2Gate;
using Signal = std::vector<std::vector<float>>;

struct Edition {
    const char* uri;
    const char* vstTarget;
    int channels;
};

std::ostream& operator<<(std::ostream& out, const Edition& e) {
    return out << e.vstTarget;
}

const Edition kEditions[] = {
    {lv2::kStereoUri, "Kestrune_ST", 2},
    {lv2::kMonoUri, "Kestrune_mono", 1},
};

// The VST 2 plug-in of the same channel count, as a host drives it.
class VstGate {
public:
    VstGate(const char* target, float rate)
        : library_(testhost::PluginLibrary::builtPlugin(target)) {
        effect_ = library_.create(testhost::RecordingHost::callback);
        if (effect_ != nullptr) {
            testhost::startEffect(effect_, rate, 512);
        }
    }
    ~VstGate() {
        if (effect_ != nullptr) {
            testhost::dispatch(effect_, effClose);
        }
    }
    bool valid() const { return effect_ != nullptr; }
    std::string error() const { return library_.error(); }
    void program(int index) { testhost::dispatch(effect_, effSetProgram, 0, index); }
    void set(int index, float value) { effect_->setParameter(effect_, index, value); }

    Signal process(const Signal& input, int blockFrames) {
        const int channels = static_cast<int>(input.size());
        const int frames = static_cast<int>(input[0].size());
        Signal output(channels, std::vector<float>(frames, 0.0f));
        for (int offset = 0; offset < frames; offset += blockFrames) {
            const int n = std::min(blockFrames, frames - offset);
            float* in[2] = {};
            float* out[2] = {};
            for (int c = 0; c < channels; ++c) {
                in[c] = const_cast<float*>(input[c].data()) + offset;
                out[c] = output[c].data() + offset;
            }
            effect_->processReplacing(effect_, in, out, n);
        }
        return output;
    }

private:
    testhost::RecordingHost host_;
    testhost::PluginLibrary library_;
    AEffect* effect_ = nullptr;
};

Signal drums(int channels, int frames, std::uint32_t seed = enginetest::testSeed()) {
    Signal s = enginetest::drumSignal(2, frames, seed);
    s.resize(channels);
    return s;
}

Signal noise(int channels, int frames, float level, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    Signal s(channels, std::vector<float>(frames));
    for (auto& channel : s) {
        for (float& v : channel) {
            v = uniform(random);
        }
    }
    return s;
}

class Lv2PluginTest : public ::testing::TestWithParam<Edition> {
protected:
    void SetUp() override {
        descriptor = library.descriptor(GetParam().uri);
        ASSERT_NE(descriptor, nullptr) << library.error();
    }
    std::unique_ptr<Lv2Gate> gate(double rate = 44100.0) {
        return std::make_unique<Lv2Gate>(descriptor, GetParam().channels, rate);
    }

    DspLibrary library;
    const LV2_Descriptor* descriptor = nullptr;
};

// ---- the same samples as the VST 2 plug-in ----

TEST_P(Lv2PluginTest, EveryProgramAtEveryBlockSizeMatchesTheVst2PluginBitForBit) {
    const int channels = GetParam().channels;
    const Signal input = drums(channels, 3 * 44100 + 123);
    const auto programs = makeFactoryPrograms();
    const int blockSizes[] = {1, 64, 511, 512, 513, 700, 4096};
    for (int p = 0; p < kGateProgramCount; ++p) {
        for (int block : blockSizes) {
            SCOPED_TRACE(std::string(programs[p].name.data()) + ", blocks of " +
                         std::to_string(block));
            VstGate vst(GetParam().vstTarget, 44100.0f);
            ASSERT_TRUE(vst.valid()) << vst.error();
            vst.program(p);
            auto lv2 = gate();
            ASSERT_TRUE(lv2->valid());
            lv2->setProgram(programs[p].plainValues());
            const Signal expected = vst.process(input, block);
            const Signal actual = lv2->process(input, {}, block);
            EXPECT_EQ(firstDifference(actual, expected), -1);
        }
    }
}

// Random settings (switches included) changed every few blocks, at 48000 Hz, processed in place:
// the VST 2 plug-in gets the normalised values the LV2 ports stand for.
TEST_P(Lv2PluginTest, ChangingSettingsAtAnotherRateInPlaceMatchTheVst2Plugin) {
    const int channels = GetParam().channels;
    const std::uint32_t seed = enginetest::testSeed();
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    const Signal input = drums(channels, 2 * 48000, seed + 1);
    VstGate vst(GetParam().vstTarget, 48000.0f);
    ASSERT_TRUE(vst.valid()) << vst.error();
    auto lv2 = gate(48000.0);
    Signal expected(channels, std::vector<float>(input[0].size()));
    Signal actual = input; // processed in place
    constexpr int kBlock = 300;
    const int frames = static_cast<int>(input[0].size());
    for (int offset = 0; offset < frames; offset += kBlock) {
        if ((offset / kBlock) % 7 == 0) {
            for (int s = 0; s < lv2::kSettingCount; ++s) {
                if (uniform(random) < 0.5f) {
                    continue;
                }
                const float port = lv2::portValueFor(s, uniform(random));
                lv2->control(lv2::kFirstSettingPort + s) = port;
                vst.set(lv2::kSettings[s].engineIndex, lv2::valueFromUnit(s, port));
            }
        }
        const int n = std::min(kBlock, frames - offset);
        Signal slice(channels), out(channels);
        std::vector<float*> buffers;
        for (int c = 0; c < channels; ++c) {
            slice[c].assign(input[c].begin() + offset, input[c].begin() + offset + n);
            buffers.push_back(actual[c].data() + offset);
        }
        out = vst.process(slice, n);
        for (int c = 0; c < channels; ++c) {
            std::copy(out[c].begin(), out[c].end(), expected[c].begin() + offset);
        }
        lv2->run(buffers, buffers, {}, static_cast<uint32_t>(n));
    }
    EXPECT_EQ(firstDifference(actual, expected), -1) << "seed " << seed;
}

// ---- the side-chain ----

TEST_P(Lv2PluginTest, QuietNoiseStaysClosedUntilALoudSideChainBurstOpensIt) {
    const int channels = GetParam().channels;
    constexpr int kRate = 44100;
    const int burstStart = kRate;           // 1 s
    const int burstEnd = kRate + kRate / 5; // 200 ms of burst
    const Signal main = noise(channels, 2 * kRate, 0.003f, 5);
    Signal sideChain(channels, std::vector<float>(2 * kRate, 0.0f));
    const Signal loud = noise(channels, burstEnd - burstStart, 0.8f, 6);
    for (int c = 0; c < channels; ++c) {
        std::copy(loud[c].begin(), loud[c].end(), sideChain[c].begin() + burstStart);
    }
    const auto programs = makeFactoryPrograms();

    for (float key : {0.0f, 1.0f}) {
        auto lv2 = gate();
        lv2->setProgram(programs[1].plainValues()); // "sn gate": -30 dB, range -oo
        lv2->control(lv2::kKeyPort) = key;
        float gainBefore = -1000.0f;
        float gainDuring = 1000.0f;
        // Blocks of 256 frames, so the gain output can be read before and during the burst.
        Signal out(channels, std::vector<float>(2 * kRate));
        for (int offset = 0; offset < 2 * kRate; offset += 256) {
            const int n = std::min(256, 2 * kRate - offset);
            std::vector<float*> in, o, sc;
            for (int c = 0; c < channels; ++c) {
                in.push_back(const_cast<float*>(main[c].data()) + offset);
                o.push_back(out[c].data() + offset);
                sc.push_back(sideChain[c].data() + offset);
            }
            lv2->run(in, o, sc, static_cast<uint32_t>(n));
            if (offset + n <= burstStart) {
                gainBefore = std::max(gainBefore, lv2->gainDb());
            } else if (offset >= burstStart + 2048 && offset + n <= burstEnd) {
                gainDuring = std::min(gainDuring, lv2->gainDb());
            }
        }
        float before = 0.0f;
        float during = 0.0f;
        float mainDuring = 0.0f;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < burstStart; ++i) {
                before = std::max(before, std::fabs(out[c][i]));
            }
            for (int i = burstStart + 2048; i < burstEnd; ++i) {
                during = std::max(during, std::fabs(out[c][i] - main[c][i]));
                mainDuring = std::max(mainDuring, std::fabs(main[c][i]));
            }
        }
        SCOPED_TRACE(key == 0.0f ? "keyed by the input" : "keyed by the side-chain");
        EXPECT_EQ(before, 0.0f);
        EXPECT_EQ(gainBefore, lv2::kRangeFloorDb);
        if (key == 0.0f) {
            // The input alone never reaches the threshold: the burst on the side-chain is ignored.
            EXPECT_EQ(*std::max_element(out[0].begin(), out[0].end()), 0.0f);
        } else {
            // Open: the main input passes unchanged (gain 1), not the side-chain.
            EXPECT_GT(mainDuring, 0.002f);
            EXPECT_EQ(during, 0.0f);
            EXPECT_EQ(gainDuring, 0.0f);
        }
    }
}

// With the side-chain as key, key listen plays the filtered side-chain: what the VST 2 plug-in
// plays with the side-chain as its input.
TEST_P(Lv2PluginTest, KeyListenPlaysTheFilteredSideChain) {
    const int channels = GetParam().channels;
    const Signal main = noise(channels, 44100, 0.5f, 8);
    const Signal sideChain = drums(channels, 44100, 9);
    const auto programs = makeFactoryPrograms();
    auto values = programs[1].plainValues();
    values[kParamKeyListen] = 1.0f;

    VstGate vst(GetParam().vstTarget, 44100.0f);
    ASSERT_TRUE(vst.valid()) << vst.error();
    vst.program(1);
    vst.set(kParamKeyListen, 1.0f);
    auto lv2 = gate();
    lv2->setProgram(values);
    lv2->control(lv2::kKeyPort) = 1.0f;
    const Signal expected = vst.process(sideChain, 512);
    const Signal actual = lv2->process(main, sideChain, 512);
    EXPECT_EQ(firstDifference(actual, expected), -1);
    // The side-chain is filtered: the low-pass and high-pass of "sn gate" change it.
    EXPECT_NE(firstDifference(actual, sideChain), -1);
}

// With the side-chain as key the gain of every sample is the gain the VST 2 plug-in applies with
// that side-chain as its input, and it multiplies the main input: a main input of ones shows the
// gain itself, and gain times the side-chain is the VST 2 output, bit for bit.
TEST_P(Lv2PluginTest, TheSideChainGainMultipliesTheMainInput) {
    const int channels = GetParam().channels;
    const Signal sideChain = drums(channels, 2 * 44100, 10);
    const Signal ones(channels, std::vector<float>(sideChain[0].size(), 1.0f));
    const auto programs = makeFactoryPrograms();
    for (int p = 0; p < kGateProgramCount; ++p) {
        SCOPED_TRACE(programs[p].name.data());
        VstGate vst(GetParam().vstTarget, 44100.0f);
        ASSERT_TRUE(vst.valid()) << vst.error();
        vst.program(p);
        auto lv2 = gate();
        lv2->setProgram(programs[p].plainValues());
        lv2->control(lv2::kKeyPort) = 1.0f;
        const Signal gains = lv2->process(ones, sideChain, 700);
        const Signal expected = vst.process(sideChain, 700);
        Signal product = gains;
        for (int c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < product[c].size(); ++i) {
                product[c][i] = gains[c][i] * sideChain[c][i];
            }
        }
        EXPECT_EQ(firstDifference(product, expected), -1);
    }
}

TEST_P(Lv2PluginTest, ASideChainKeyWithoutItsBuffersKeysFromTheInput) {
    const int channels = GetParam().channels;
    const Signal input = drums(channels, 44100);
    VstGate vst(GetParam().vstTarget, 44100.0f);
    ASSERT_TRUE(vst.valid()) << vst.error();
    auto lv2 = gate();
    lv2->control(lv2::kKeyPort) = 1.0f;
    EXPECT_EQ(firstDifference(lv2->process(input, {}, 512), vst.process(input, 512)), -1);
}

// ---- the gain output ----

TEST_P(Lv2PluginTest, GainOutputIsTheLargestGainOfTheCallInDecibels) {
    const int channels = GetParam().channels;
    auto lv2 = gate();
    const Signal silence(channels, std::vector<float>(512, 0.0f));
    lv2->process(silence, {}, 512);
    EXPECT_EQ(lv2->gainDb(), lv2::kRangeFloorDb); // closed, no floor
    lv2->setting(kParamRange) = -20.0f;
    lv2->process(silence, {}, 512);
    EXPECT_NEAR(lv2->gainDb(), -20.0f, 1e-4f); // closed to the range
    const Signal loud(channels, std::vector<float>(4096, 0.5f));
    lv2->process(loud, {}, 4096);
    EXPECT_EQ(lv2->gainDb(), 0.0f); // open
    // A ducker whose key has fallen silent (3 s after the loud part, release 202 ms): gain 1.
    lv2->setting(kParamDuck) = 1.0f;
    const Signal pause(channels, std::vector<float>(3 * 44100, 0.0f));
    lv2->process(pause, {}, 512);
    EXPECT_EQ(lv2->gainDb(), 0.0f);
}

// ---- real-time safety ----

TEST_P(Lv2PluginTest, RunAllocatesNothing) {
    const int channels = GetParam().channels;
    std::unique_ptr<Lv2Gate> lv2;
    {
        // The counter sees the DSP binary's own allocations: instantiation allocates.
        testhost::CountedAllocations instantiation;
        lv2 = gate();
        ASSERT_GT(instantiation.count(), 0);
    }
    const Signal input = drums(channels, 4096);
    const Signal sideChain = noise(channels, 4096, 0.7f, 3);
    Signal output(channels, std::vector<float>(4096));
    std::vector<float*> in, out, sc;
    for (int c = 0; c < channels; ++c) {
        in.push_back(const_cast<float*>(input[c].data()));
        out.push_back(output[c].data());
        sc.push_back(const_cast<float*>(sideChain[c].data()));
    }
    const std::vector<float*> unconnected;
    const uint32_t sizes[] = {0, 1, 511, 512, 513, 700, 4096};
    long calls = 0;
    testhost::CountedAllocations counted;
    for (int round = 0; round < 200; ++round) {
        for (uint32_t frames : sizes) {
            lv2->run(in, out, round % 2 == 0 ? sc : unconnected, frames);
            ++calls;
        }
        // Every setting moves between calls, as automation would move it.
        for (int s = 0; s < lv2::kSettingCount; ++s) {
            lv2->control(lv2::kFirstSettingPort + s) =
                lv2::portValueFor(s, static_cast<float>((round * (s + 3)) % 97) / 96.0f);
        }
        lv2->control(lv2::kKeyPort) = static_cast<float>(round % 2);
    }
    EXPECT_EQ(counted.count(), 0) << "over " << calls << " calls";
}

// ---- bad input ----

TEST_P(Lv2PluginTest, BadInputHasDefinedAnswers) {
    const int channels = GetParam().channels;
    // A rate that is not a positive number: the gate runs at 44100 Hz.
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        Lv2Gate odd(descriptor, channels, rate);
        Lv2Gate normal(descriptor, channels, 44100.0);
        ASSERT_TRUE(odd.valid());
        const Signal input = drums(channels, 4096);
        EXPECT_EQ(firstDifference(odd.process(input, {}, 512), normal.process(input, {}, 512)), -1);
    }

    auto lv2 = gate();
    LV2_Handle handle = lv2->handle();
    // Ports outside the plug-in, and null handles, are ignored.
    float spare = 0.0f;
    descriptor->connect_port(handle, 999, &spare);
    descriptor->connect_port(nullptr, 0, &spare);
    descriptor->run(nullptr, 64);
    descriptor->activate(nullptr);
    descriptor->cleanup(nullptr);
    EXPECT_EQ(descriptor->extension_data("urn:nothing"), nullptr);

    // Unconnected audio: nothing is written.
    std::vector<float> marker(64, 7.0f);
    std::vector<float*> in(channels, nullptr), out(channels, marker.data());
    lv2->run(in, out, {}, 64);
    EXPECT_EQ(marker[0], 7.0f);

    // A control that is not a number keeps the setting it had.
    const Signal input = drums(channels, 8192);
    auto reference = gate();
    reference->process(input, {}, 512);
    lv2->process(input, {}, 512);
    lv2->setting(kParamThreshold) = std::numeric_limits<float>::quiet_NaN();
    lv2->setting(kParamLowPass) = std::numeric_limits<float>::infinity();
    reference->setting(kParamLowPass) = lv2::portMaximum(7);
    EXPECT_EQ(firstDifference(lv2->process(input, {}, 512), reference->process(input, {}, 512)),
              -1);

    // Zero frames: nothing is touched, the gain output stays.
    const float gain = lv2->gainDb();
    lv2->run(out, out, {}, 0);
    EXPECT_EQ(lv2->gainDb(), gain);
}

INSTANTIATE_TEST_SUITE_P(Editions, Lv2PluginTest, ::testing::ValuesIn(kEditions));

} // namespace
} // namespace kestrune
