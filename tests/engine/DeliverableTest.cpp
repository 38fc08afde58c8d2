// Both plug-in libraries loaded the way a host loads them, driven through the effect record.
#include "GateSignals.h"
#include "ReferenceGate.h"

#include "tests/host/PluginLibrary.h"
#include "tests/host/RecordingHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using enginetest::ReferenceGate;
using testhost::dispatch;
using testhost::PluginLibrary;
using testhost::RecordingHost;

// One built plug-in library under test: the target name it is loaded by, its channel count, and
// the identity its effect record and name query must report. The suite runs every test once per
// entry of kDeliverables.
struct Deliverable {
    const char* target;
    int channels;
    int32_t uniqueId;
    const char* effectName;
};

// Printing only the target keeps gtest's parameter output readable instead of dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& out, const Deliverable& d) {
    return out << d.target;
}

// Two entries, stereo with two channels and mono with one; uniqueId is compared with the record's
// uniqueID and effectName with the effEditGetEffectName answer.
const Deliverable kDeliverables[] = {
    {"Kestrune_ST", 2, 0x51765374, "Kestrune-Expander ST v1.0.3"},
    {"Kestrune_mono", 1, 0x51764D6E, "Kestrune-Expander MONO v1.0.3"},
};

// Host-side sample buffers of one call: per channel a vector, with the pointer arrays a host
// passes.
struct Buffers {
    // Every channel vector is fully built before its pointer is taken, so the pointers stay valid
    // as long as no channel vector is resized or reallocated.
    Buffers(int channels, int32_t frames, float fill = 0.0f)
        : data(channels, std::vector<float>(frames, fill)) {
        for (int c = 0; c < channels; ++c) {
            pointers.push_back(data[c].data());
        }
    }
    // The float** shape that processReplacing and process take.
    float** get() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Each test gets the library for its parameter and one started effect; any further instance comes
// from open(), which records it so TearDown closes it as well.
class DeliverableTest : public ::testing::TestWithParam<Deliverable> {
protected:
    void SetUp() override {
        // builtPlugin maps the target name to the built library; a failed load reports the
        // library's own error text.
        library = std::make_unique<PluginLibrary>(PluginLibrary::builtPlugin(GetParam().target));
        ASSERT_TRUE(library->loaded()) << library->error();
        effect = open();
        ASSERT_NE(effect, nullptr);
    }

    // Closes every instance open() handed out, the fixture's own effect included; the library is
    // released afterwards when the fixture is destroyed.
    void TearDown() override {
        for (AEffect* e : opened) {
            dispatch(e, effClose);
        }
    }

    // Creates an instance and sends the start-up a host sends: open, 44100 Hz, block size 512,
    // switched on. On failed creation it returns nullptr without recording or dispatching
    // anything.
    AEffect* open() {
        AEffect* e = library->create(RecordingHost::callback);
        if (e) {
            opened.push_back(e);
            dispatch(e, effOpen);
            dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
            dispatch(e, effSetBlockSize, 0, 512);
            dispatch(e, effMainsChanged, 0, 1);
        }
        return e;
    }

    // The buffer is prefilled with 0x55 bytes instead of zeros, so an answer counts as empty only
    // if the plug-in itself wrote the terminator; the result is read up to the first zero byte.
    std::string text(AEffect* e, int32_t opcode, int32_t index = 0) {
        char buffer[256];
        std::memset(buffer, 0x55, sizeof buffer);
        dispatch(e, opcode, index, 0, buffer);
        return buffer;
    }

    int channels() const { return GetParam().channels; }

    // Runs the whole signal through the effect in calls of the given sizes (cycled) and answers
    // the outputs; meters (if given) receives parameter 9 after every call.
    std::vector<std::vector<float>> run(AEffect* e, const std::vector<std::vector<float>>& signal,
                                        const std::vector<int32_t>& callSizes,
                                        bool accumulate = false,
                                        std::vector<float>* meters = nullptr) {
        // All channels are taken to be as long as channel 0. The outputs start at zero, so an
        // accumulating run adds onto silence and can be compared with a replacing one.
        const int32_t frames = static_cast<int32_t>(signal[0].size());
        std::vector<std::vector<float>> out(channels(), std::vector<float>(frames, 0.0f));
        int32_t position = 0;
        // The call index cycles through callSizes while the size is cut to what remains. With
        // kAwkwardCalls and 44100 frames: six full cycles of 6397 frames give 38382, then 1, 511,
        // 512, 513 and 700 reach 40619, and the 4096 entry is cut to 3481.
        for (std::size_t call = 0; position < frames; ++call) {
            const int32_t n = std::min(callSizes[call % callSizes.size()], frames - position);
            std::vector<float*> in;
            std::vector<float*> outputs;
            for (int c = 0; c < channels(); ++c) {
                // The const_cast only fits the float** the record takes; each pointer starts at
                // the current position, so the effect sees a host's consecutive calls.
                in.push_back(const_cast<float*>(signal[c].data()) + position);
                outputs.push_back(out[c].data() + position);
            }
            if (accumulate) {
                e->process(e, in.data(), outputs.data(), n);
            } else {
                e->processReplacing(e, in.data(), outputs.data(), n);
            }
            if (meters) {
                // Read after every call, zero-frame calls included, so meters holds one entry per
                // call in the same order the reference loop in OutputFollowsThePerSampleFormulas
                // replays.
                meters->push_back(e->getParameter(e, 9));
            }
            position += n;
        }
        return out;
    }

    // Writes all kGateParamCount values through setParameter, in index order.
    void setValues(AEffect* e, const std::array<float, kGateParamCount>& values) {
        for (int i = 0; i < kGateParamCount; ++i) {
            e->setParameter(e, i, values[i]);
        }
    }

    RecordingHost host;
    std::unique_ptr<PluginLibrary> library;
    AEffect* effect = nullptr;
    // Every instance open() returned; TearDown closes them.
    std::vector<AEffect*> opened;
};

// Naming each instantiation after its target gives test names ending in /Kestrune_ST and
// /Kestrune_mono.
INSTANTIATE_TEST_SUITE_P(Deliverables, DeliverableTest, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param.target); });

// Call sizes around the block size of 512 set in open(): one frame, one below, exactly, one above,
// a 700 that splits into 512 and 188, a 4096 of several blocks, an empty call and a 64. One cycle
// is 6397 frames.
const std::vector<int32_t> kAwkwardCalls = {1, 511, 512, 513, 700, 4096, 0, 64};

// Equal values sample by sample (+0 and -0 count as equal).
bool sameValues(const std::vector<std::vector<float>>& a,
                const std::vector<std::vector<float>>& b) {
    // std::vector == compares floats with ==, so +0 and -0 match but a NaN matches nothing, not
    // even itself.
    return a == b;
}

// Unlike sameValues, memcmp tells -0 from +0; the sizes are checked first so memcmp only reads
// within both vectors.
bool sameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t c = 0; c < a.size(); ++c) {
        if (a[c].size() != b[c].size() ||
            std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

// ---- record and identity ----

TEST_P(DeliverableTest, RecordDescribesTheDeliverable) {
    const Deliverable& d = GetParam();
    // The record must carry the magic, four programs, fourteen parameters and one input and output
    // per channel.
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 4);
    EXPECT_EQ(effect->numParams, 14);
    EXPECT_EQ(effect->numInputs, d.channels);
    EXPECT_EQ(effect->numOutputs, d.channels);
    // Mono-capable and replacing; no chunks. (The editor flag belongs to the editor.)
    EXPECT_EQ(effect->flags & ~effFlagsHasEditor, effFlagsCanMono | effFlagsCanReplacing);
    EXPECT_EQ(effect->uniqueID, d.uniqueId);
    EXPECT_EQ(effect->version, 1);
    EXPECT_NE(effect->object, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
}

TEST_P(DeliverableTest, HostWithoutAVersionGetsNoEffect) {
    // The test expects creation to fail when the version request is answered with 0.
    RecordingHost silent;
    silent.answer(audioMasterVersion, 0);
    EXPECT_EQ(library->create(RecordingHost::callback), nullptr);
}

TEST_P(DeliverableTest, NamesItselfAndItsVendor) {
    // The zero-filled 64-byte buffer is reused; each of the three queries must answer 1 and
    // overwrite the previous text.
    char buffer[64] = {};
    EXPECT_EQ(dispatch(effect, effGetEffectName, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, GetParam().effectName);
    EXPECT_EQ(dispatch(effect, effGetVendorString, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Morvettle");
    EXPECT_EQ(dispatch(effect, effGetProductString, 0, 0, buffer), 1);
    EXPECT_STREQ(buffer, "Morvettle");
}

// ---- parameters and programs ----

TEST_P(DeliverableTest, ParameterNamesAndUnits) {
    // Fourteen names, and the label query answers with the same text as the name query. Indices 11
    // to 13 read "reserved param", and so does the out-of-range index -1.
    const char* names[] = {"threshold",      "AttackTime",      "HoldTime",  "ReleaseTime",
                           "ExpandRatio",    "Range",           "KeyListen", "KeyFilterLPF",
                           "KeyFilterHPF",   "ReductionAmount", "Duck",      "reserved param",
                           "reserved param", "reserved param"};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(text(effect, effGetParamName, i), names[i]) << i;
        EXPECT_EQ(text(effect, effGetParamLabel, i), names[i]) << i;
    }
    EXPECT_EQ(text(effect, effGetParamName, -1), "reserved param");
    EXPECT_EQ(text(effect, effGetParamLabel, 3), "ReleaseTime");
}

TEST_P(DeliverableTest, FactoryProgramDisplayTexts) {
    // The expected display texts for parameters 0 to 10 of one factory program.
    struct Row {
        const char* name;
        const char* texts[11]; // indices 0..10; 9 shows nothing
    };
    const Row table[] = {
        {"init",
         {"-57.00dB", "0.05ms", "9ms", "202ms", "1.00:1", "-oodB", "Off", "12039Hz", "28Hz", "",
          "Gate Mode"}},
        {"sn gate",
         {"-30.00dB", "0.05ms", "100ms", "102ms", "1.00:1", "-oodB", "Off", "5321Hz", "160Hz", "",
          "Gate Mode"}},
        {"kick gate",
         {"-30.00dB", "0.05ms", "150ms", "142ms", "1.00:1", "-oodB", "Off", "1117Hz", "off", "",
          "Gate Mode"}},
        {"3x Expand",
         {"-60.00dB", "0.05ms", "0ms", "82ms", "3.00:1", "-oodB", "Off", "off", "off", "",
          "Gate Mode"}},
    };
    // Each program is selected, read back with effGetProgram and checked by name and display text
    // before the next is chosen.
    for (int p = 0; p < 4; ++p) {
        dispatch(effect, effSetProgram, 0, p);
        EXPECT_EQ(dispatch(effect, effGetProgram), p);
        EXPECT_EQ(text(effect, effGetProgramName), table[p].name);
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(text(effect, effGetParamDisplay, i), table[p].texts[i])
                << table[p].name << ", parameter " << i;
        }
        // The reserved indices 11 to 13 and the out-of-range -1 and 14 must answer an empty,
        // terminated string.
        for (int i : {11, 12, 13, -1, 14}) {
            EXPECT_EQ(text(effect, effGetParamDisplay, i), "") << i;
        }
    }
}

TEST_P(DeliverableTest, FlagParametersSwitchAtOneHalf) {
    effect->setParameter(effect, 6, 0.5f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 6), "KeyListen");
    effect->setParameter(effect, 6, 0.49f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 6), "Off");
    effect->setParameter(effect, 10, 0.5f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 10), "Duck Mode");
    effect->setParameter(effect, 10, 0.0f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 10), "Gate Mode");
}

// Writes to the reserved index 12 and to the out-of-range -1 and 14 must change none of the
// fourteen stored values; out-of-range reads answer 0.
TEST_P(DeliverableTest, OnlyEngineParametersAreStored) {
    std::vector<float> before;
    for (int i = 0; i < 14; ++i) {
        before.push_back(effect->getParameter(effect, i));
    }
    effect->setParameter(effect, 12, 0.7f);
    effect->setParameter(effect, -1, 0.7f);
    effect->setParameter(effect, 14, 0.7f);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(effect->getParameter(effect, i), before[i]) << i;
    }
    EXPECT_EQ(effect->getParameter(effect, -1), 0.0f);
    EXPECT_EQ(effect->getParameter(effect, 14), 0.0f);
}

// NaN and both infinities are sent to parameters 0 to 10; each stored value and display text must
// stay what it was before.
TEST_P(DeliverableTest, NonFiniteParameterValuesAreIgnored) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int i = 0; i <= 10; ++i) {
        const float stored = effect->getParameter(effect, i);
        const std::string shown = text(effect, effGetParamDisplay, i);
        for (float value : bad) {
            effect->setParameter(effect, i, value);
        }
        EXPECT_EQ(effect->getParameter(effect, i), stored) << i;
        EXPECT_EQ(text(effect, effGetParamDisplay, i), shown) << i;
    }
    // The engine was not touched either: it processes exactly like a fresh instance.
    AEffect* fresh = open();
    const auto signal = enginetest::drumSignal(channels(), 30000, 5);
    // Bit-for-bit equal output over 30000 frames shows no rejected value reached the engine's
    // state.
    EXPECT_TRUE(sameBits(run(effect, signal, {512}), run(fresh, signal, {512})));
}

// Edits belong to their program: threshold 0.2 in program 1 survives a visit to program 2, whose
// threshold reads 0.5, and 0.2 displays "-48.00dB".
TEST_P(DeliverableTest, ProgramEditsPersistAcrossProgramChanges) {
    dispatch(effect, effSetProgram, 0, 1);
    effect->setParameter(effect, 0, 0.2f);
    dispatch(effect, effSetProgram, 0, 2);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.5f);
    dispatch(effect, effSetProgram, 0, 1);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.2f);
    EXPECT_EQ(text(effect, effGetParamDisplay, 0), "-48.00dB");
    // Out-of-range program numbers change nothing.
    dispatch(effect, effSetProgram, 0, 4);
    dispatch(effect, effSetProgram, 0, -1);
    EXPECT_EQ(dispatch(effect, effGetProgram), 1);
}

TEST_P(DeliverableTest, LongProgramNamesAreCutAtThirtyOneCharacters) {
    dispatch(effect, effSetProgram, 0, 1);
    // A 100-character name starting with the ten digits, so the kept prefix can be checked
    // character by character.
    std::string longName(100, 'k');
    longName.replace(0, 10, "0123456789");
    dispatch(effect, effSetProgramName, 0, 0, longName.data());
    char buffer[128];
    std::memset(buffer, 0x55, sizeof buffer);
    dispatch(effect, effGetProgramName, 0, 0, buffer);
    // The name read back is its first 31 characters, so the terminator sits at byte 31.
    EXPECT_EQ(std::string(buffer), longName.substr(0, 31));
    // Byte 32 still holds the 0x55 prefill, showing the write stopped at the terminator.
    EXPECT_EQ(static_cast<unsigned char>(buffer[32]), 0x55u) << "written past the name";
    // The neighbouring programs keep their names.
    dispatch(effect, effSetProgram, 0, 2);
    EXPECT_EQ(text(effect, effGetProgramName), "kick gate");
    dispatch(effect, effSetProgram, 0, 0);
    EXPECT_EQ(text(effect, effGetProgramName), "init");
    // A short rename leaves no trace of the longer name.
    dispatch(effect, effSetProgram, 0, 1);
    // A writable array, since dispatch takes the name through a non-const pointer.
    char shortName[] = "tom";
    dispatch(effect, effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(text(effect, effGetProgramName), "tom");
}

// ---- processing ----

struct ProcessingSetting {
    // One program, plus at most one parameter changed after selecting it.
    const char* name;
    int program;
    int changedIndex; // -1 for none
    float changedValue;
};

// Seven settings: the four factory programs unchanged, then duck mode, a zero release and a range
// of 0.5, each on top of one program.
const ProcessingSetting kProcessingSettings[] = {
    {"init", 0, -1, 0.0f},           {"sn gate", 1, -1, 0.0f},
    {"kick gate", 2, -1, 0.0f},      {"3x Expand", 3, -1, 0.0f},
    {"init, duck", 0, 10, 1.0f},     {"sn gate, short release", 1, 3, 0.0f},
    {"init, range 0.5", 0, 5, 0.5f},
};

TEST_P(DeliverableTest, OutputFollowsThePerSampleFormulas) {
    const auto signal = enginetest::drumSignal(channels(), 44100, enginetest::testSeed());
    const auto bank = makeFactoryPrograms();
    for (const ProcessingSetting& s : kProcessingSettings) {
        SCOPED_TRACE(s.name);
        // A new instance per setting, so no envelope or filter state carries over between
        // settings.
        AEffect* e = open();
        dispatch(e, effSetProgram, 0, s.program);
        // The reference gets the program's plain values with the same single change, so both run
        // the same parameters.
        auto values = bank[s.program].plainValues();
        if (s.changedIndex >= 0) {
            e->setParameter(e, s.changedIndex, s.changedValue);
            values[s.changedIndex] = s.changedValue;
        }
        ReferenceGate reference(channels());
        reference.apply(values);

        std::vector<float> meters;
        // The plug-in runs in the awkward call sizes, collecting one meter per call.
        const auto actual = run(e, signal, kAwkwardCalls, false, &meters);

        std::vector<std::vector<float>> expected(channels(), std::vector<float>(signal[0].size()));
        int32_t position = 0;
        const int32_t frames = static_cast<int32_t>(signal[0].size());
        // Replays the same call split into the reference, so every call's meter can be checked
        // against the plug-in's meter for that call.
        for (std::size_t call = 0; position < frames; ++call) {
            const int32_t n =
                std::min(kAwkwardCalls[call % kAwkwardCalls.size()], frames - position);
            // Arrays of two; a mono run fills only index 0.
            float* in[2];
            float* out[2];
            for (int c = 0; c < channels(); ++c) {
                in[c] = const_cast<float*>(signal[c].data()) + position;
                out[c] = expected[c].data() + position;
            }
            const float meter = reference.process(in, out, n, false);
            // The tolerance is relative to the reference meter, so a reference meter of 0 demands
            // an exact 0.
            ASSERT_NEAR(meters[call], meter, 1e-6 * meter) << "call " << call;
            position += n;
        }
        for (int c = 0; c < channels(); ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                // Also relative: a sample the reference computes as 0 must come out as exactly 0.
                ASSERT_NEAR(actual[c][i], expected[c][i], 1e-6 * std::fabs(expected[c][i]))
                    << "channel " << c << " frame " << i;
            }
        }
    }
}

// A first 2048-frame run makes the meter nonzero, so the empty calls that follow must actively
// reset it.
TEST_P(DeliverableTest, EmptyCallTouchesNothingAndPublishesAZeroMeter) {
    const auto signal = enginetest::drumSignal(channels(), 2048, 3);
    run(effect, signal, {2048});
    ASSERT_GT(effect->getParameter(effect, 9), 0.0f);
    // Zero and negative frame counts must leave the outputs' 7.0 fill untouched and publish a
    // meter of 0, for both processing calls.
    for (int32_t frames : {0, -1, -700}) {
        Buffers in(channels(), 16, 0.5f);
        Buffers out(channels(), 16, 7.0f);
        effect->processReplacing(effect, in.get(), out.get(), frames);
        effect->process(effect, in.get(), out.get(), frames);
        EXPECT_EQ(effect->getParameter(effect, 9), 0.0f) << frames;
        for (const auto& channel : out.data) {
            for (float v : channel) {
                ASSERT_EQ(v, 7.0f) << frames;
            }
        }
    }
    // Missing arrays are an empty call too.
    effect->processReplacing(effect, nullptr, nullptr, 512);
    EXPECT_EQ(effect->getParameter(effect, 9), 0.0f);
}

// A 700-frame call is a 512 and a 188 frame block: m = min(1, 0.5 max(min(1, 0.5 G1), G2)).
TEST_P(DeliverableTest, MeterFollowsTheBlocksOfACall) {
    struct Case {
        const char* name;
        int program;
        float range;
        int burstAt; // frame of the call where a loud burst starts, -1 for none
    };
    // Each case opens or keeps the gate in a different block of the 700-frame call: a burst in the
    // second block, one in the first, no burst with the closed program 1 gate, and a burst under
    // 3x Expand.
    const Case cases[] = {
        {"open gate in the second block", 0, 0.25f, 600},
        {"burst in the first block", 0, 0.1f, 10},
        {"closed gate", 1, 0.5f, -1},
        {"upward expansion", 3, 0.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AEffect* e = open();
        dispatch(e, effSetProgram, 0, c.program);
        e->setParameter(e, 5, c.range);
        auto values = makeFactoryPrograms()[c.program].plainValues();
        values[5] = c.range;
        ReferenceGate reference(channels());
        reference.apply(values);

        // 700 frames of silence with a 50-frame burst alternating between 0.9 and -0.9 from
        // burstAt on.
        std::vector<std::vector<float>> signal(channels(), std::vector<float>(700, 0.0f));
        for (int c2 = 0; c2 < channels(); ++c2) {
            for (int i = 0; i < 700; ++i) {
                const bool loud = c.burstAt >= 0 && i >= c.burstAt && i < c.burstAt + 50;
                signal[c2][i] = loud ? ((i & 1) ? 0.9f : -0.9f) : 0.0f;
            }
        }
        std::vector<float> gains;
        std::vector<std::vector<float>> scratch(channels(), std::vector<float>(700));
        // For mono, channels() - 1 is 0, so both entries point at channel 0.
        float* in[2] = {signal[0].data(), signal[channels() - 1].data()};
        float* out[2] = {scratch[0].data(), scratch[channels() - 1].data()};
        // The reference processes the whole call at once and records the gain of each sample.
        reference.process(in, out, 700, false, &gains);
        float g1 = 0.0f;
        float g2 = 0.0f;
        // G1 is the largest gain in frames 0 to 511, G2 the largest in 512 to 699. Example: G1 1.6
        // and G2 0.4 give m1 = min(1, 0.8) = 0.8 and an expected meter of min(1, 0.5 * 0.8) = 0.4.
        for (int i = 0; i < 700; ++i) {
            (i < 512 ? g1 : g2) = std::max(i < 512 ? g1 : g2, gains[i]);
        }
        const float m1 = std::min(1.0f, 0.5f * g1);
        const float expected = std::min(1.0f, 0.5f * std::max(m1, g2));

        std::vector<float> meters;
        // A single 700-frame call, so the plug-in must split it into blocks itself.
        run(e, signal, {700}, false, &meters);
        EXPECT_NEAR(meters.at(0), expected, 1e-6f) << "G1 " << g1 << ", G2 " << g2;
    }
}

// With Range 1.0 and no expansion the gate never changes the signal.
TEST_P(DeliverableTest, FullRangeGatePassesTheInputUnchanged) {
    const auto signal = enginetest::drumSignal(channels(), 30000, enginetest::testSeed());
    // Only programs 0 to 2, the gate programs; program 3 expands at 3.00:1. The output must equal
    // the input bit for bit.
    for (int program = 0; program < 3; ++program) {
        AEffect* e = open();
        dispatch(e, effSetProgram, 0, program);
        e->setParameter(e, 5, 1.0f);
        EXPECT_TRUE(sameBits(run(e, signal, kAwkwardCalls), signal)) << "program " << program;
    }
}

// Two fresh instances per program, one replacing and one accumulating into the zeroed outputs
// run() provides, fed the same calls.
TEST_P(DeliverableTest, AccumulatingIntoZerosEqualsReplacing) {
    const auto signal = enginetest::drumSignal(channels(), 30000, enginetest::testSeed());
    for (int program = 0; program < 4; ++program) {
        AEffect* replacing = open();
        AEffect* accumulating = open();
        dispatch(replacing, effSetProgram, 0, program);
        dispatch(accumulating, effSetProgram, 0, program);
        // The same values; a closed gate writes -0 for negative input where 0 + -0 gives +0.
        EXPECT_TRUE(sameValues(run(replacing, signal, kAwkwardCalls, false),
                               run(accumulating, signal, kAwkwardCalls, true)))
            << "program " << program;
    }
}

// other is fresh with the same start-up as effect, so its processed signal equals replaced.
TEST_P(DeliverableTest, AccumulatingAddsToWhatTheOutputsHold) {
    const auto signal = enginetest::drumSignal(channels(), 4096, 9);
    AEffect* other = open();
    const auto replaced = run(effect, signal, {4096});
    Buffers in(channels(), 4096);
    Buffers out(channels(), 4096, 0.25f);
    for (int c = 0; c < channels(); ++c) {
        in.data[c] = signal[c];
    }
    other->process(other, in.get(), out.get(), 4096);
    for (int c = 0; c < channels(); ++c) {
        for (int i = 0; i < 4096; ++i) {
            // Exact equality: every output sample must be the 0.25 fill plus the processed sample,
            // with nothing else added.
            ASSERT_EQ(out.data[c][i], 0.25f + replaced[c][i]) << i;
        }
    }
}

// In place, the same pointers serve as inputs and outputs; the result must match separate buffers
// exactly, so the plug-in must finish reading each input sample before it writes it.
TEST_P(DeliverableTest, InPlaceBuffersGiveTheSameOutput) {
    const auto signal = enginetest::drumSignal(channels(), 20000, enginetest::testSeed());
    for (bool accumulate : {false, true}) {
        AEffect* separate = open();
        AEffect* inPlace = open();
        const auto expected = run(separate, signal, kAwkwardCalls, accumulate);
        auto buffer = signal;
        int32_t position = 0;
        for (std::size_t call = 0; position < 20000; ++call) {
            const int32_t n =
                std::min(kAwkwardCalls[call % kAwkwardCalls.size()], 20000 - position);
            std::vector<float*> io;
            for (int c = 0; c < channels(); ++c) {
                io.push_back(buffer[c].data() + position);
            }
            if (accumulate) {
                // Accumulating in place adds the processed input to the input itself.
                inPlace->process(inPlace, io.data(), io.data(), n);
            } else {
                inPlace->processReplacing(inPlace, io.data(), io.data(), n);
            }
            position += n;
        }
        for (int c = 0; c < channels(); ++c) {
            for (int i = 0; i < 20000; ++i) {
                // expected came from outputs that started at zero, so accumulating in place must
                // give the input plus the processed sample.
                const float want = accumulate ? signal[c][i] + expected[c][i] : expected[c][i];
                ASSERT_EQ(buffer[c][i], want) << "channel " << c << " frame " << i;
            }
        }
    }
}

TEST_P(DeliverableTest, KeyListenOutputsTheFilteredKeyWhileTheMeterReportsTheGain) {
    const auto signal = enginetest::drumSignal(channels(), 20000, enginetest::testSeed());
    // KeyListen is switched on for the fixture's effect; its program is compared with factory
    // program 0.
    effect->setParameter(effect, 6, 1.0f);
    std::vector<float> meters;
    const auto actual = run(effect, signal, kAwkwardCalls, false, &meters);

    auto values = makeFactoryPrograms()[0].plainValues();
    ReferenceGate reference(channels());
    reference.apply(values);
    // The reference's key filters under the init values; each channel's filter is run over that
    // channel's whole signal in order, so its state follows the plug-in's.
    std::array<KeyFilter, 2>& keys = reference.filters;
    for (int c = 0; c < channels(); ++c) {
        for (int i = 0; i < 20000; ++i) {
            const float key = keys[c].filterSample(signal[c][i]);
            // Exact equality: the output is the filtered key itself, with no gain applied.
            ASSERT_EQ(actual[c][i], key) << "channel " << c << " frame " << i;
        }
    }
    float largest = 0.0f;
    for (float m : meters) {
        largest = std::max(largest, m);
    }
    // The meter still reports the gain while listening; its largest value must be exactly 0.5.
    EXPECT_EQ(largest, 0.5f) << "an open gate reads 0.5";
}

// The key level is the magnitude of the filtered key: a negated input gives the same gains, so
// exactly the negated output and the same meter.
TEST_P(DeliverableTest, NegatedInputGivesNegatedOutput) {
    auto signal = enginetest::drumSignal(channels(), 30000, enginetest::testSeed());
    auto negated = signal;
    for (auto& channel : negated) {
        for (float& v : channel) {
            v = -v;
        }
    }
    // Two fresh instances per program, fed the signal and its negation in the same calls.
    for (int program = 0; program < 4; ++program) {
        AEffect* a = open();
        AEffect* b = open();
        dispatch(a, effSetProgram, 0, program);
        dispatch(b, effSetProgram, 0, program);
        std::vector<float> metersA;
        std::vector<float> metersB;
        const auto outA = run(a, signal, kAwkwardCalls, false, &metersA);
        const auto outB = run(b, negated, kAwkwardCalls, false, &metersB);
        // The meters must match exactly, since the gain depends only on the key's magnitude.
        EXPECT_EQ(metersA, metersB) << "program " << program;
        for (int c = 0; c < channels(); ++c) {
            for (std::size_t i = 0; i < outA[c].size(); ++i) {
                ASSERT_EQ(outB[c][i], -outA[c][i]) << "program " << program << " frame " << i;
            }
        }
    }
}

// used processes a burst before the rate change, fresh does not; after both move to 48000 Hz their
// outputs must match bit for bit, so the change clears all signal state.
TEST_P(DeliverableTest, SampleRateChangeClearsStateAndRecomputesForTheProgram) {
    const auto burst = enginetest::drumSignal(channels(), 10000, 21);
    const auto after = enginetest::drumSignal(channels(), 30000, 22);
    AEffect* used = open();
    AEffect* fresh = open();
    for (AEffect* e : {used, fresh}) {
        dispatch(e, effSetProgram, 0, 1);
        // Both instances carry an edit to parameter 2 on program 1, and the check after the rate
        // change shows the edit survives it.
        e->setParameter(e, 2, 0.3f); // an edited value, so the program is applied from memory
    }
    run(used, burst, {512});
    dispatch(used, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(fresh, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_TRUE(sameBits(run(used, after, kAwkwardCalls), run(fresh, after, kAwkwardCalls)));
    EXPECT_EQ(used->getParameter(used, 2), 0.3f);

    // The coefficients follow the rate: the same input at 44100 Hz gives other output.
    AEffect* at44100 = open();
    dispatch(at44100, effSetProgram, 0, 1);
    at44100->setParameter(at44100, 2, 0.3f);
    AEffect* at48000 = open();
    dispatch(at48000, effSetProgram, 0, 1);
    at48000->setParameter(at48000, 2, 0.3f);
    dispatch(at48000, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_FALSE(sameBits(run(at44100, after, {512}), run(at48000, after, {512})));
}

// Setting rate and block size together (opcode 43) acts on the engine like setting the rate alone.
TEST_P(DeliverableTest, RateSetWithTheBlockSizeReachesTheEngine) {
    const auto burst = enginetest::drumSignal(channels(), 10000, 23);
    const auto after = enginetest::drumSignal(channels(), 30000, 24);
    AEffect* combined = open();
    AEffect* alone = open();
    run(combined, burst, {512});
    EXPECT_EQ(dispatch(combined, effSetBlockSizeAndSampleRate, 0, 256, nullptr, 96000.0f), 1);
    dispatch(alone, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_TRUE(sameBits(run(combined, after, kAwkwardCalls), run(alone, after, kAwkwardCalls)));
}

TEST_P(DeliverableTest, SwitchingOffAndOnKeepsTheEnvelope) {
    // A 40000-frame signal; the extra arguments are the seed, the rate and a length of 40000.
    auto signal = enginetest::drumSignal(channels(), 40000, 31, 44100.0f, 40000);
    AEffect* plain = open();
    AEffect* switched = open();
    for (AEffect* e : {plain, switched}) {
        e->setParameter(e, 3, 0.5f); // a release of about one second
    }
    std::vector<std::vector<float>> head(channels());
    std::vector<std::vector<float>> tail(channels());
    // Split at frame 4000: the head runs before the switch, the tail after it.
    for (int c = 0; c < channels(); ++c) {
        head[c].assign(signal[c].begin(), signal[c].begin() + 4000);
        tail[c].assign(signal[c].begin() + 4000, signal[c].end());
    }
    // Before the switch both instances must still agree bit for bit.
    EXPECT_TRUE(sameBits(run(plain, head, {512}), run(switched, head, {512})));
    dispatch(switched, effMainsChanged, 0, 0);
    dispatch(switched, effMainsChanged, 0, 1);
    std::vector<float> meters;
    // Switching off and on must keep the envelope and all other state: the tail matches the
    // never-switched instance bit for bit.
    EXPECT_TRUE(sameBits(run(plain, tail, {512}), run(switched, tail, {512}, false, &meters)));
    // The first meter after switching on must be above 0.1, so the envelope was still open rather
    // than reset.
    EXPECT_GT(meters.at(0), 0.1f) << "the envelope was still open after switching on";
}

// ---- bad input ----

// Non-finite samples give garbage only where they are; afterwards the output is finite and, once
// the ringing of the cleared filters has died away, the gate behaves as if those samples had been
// silence.
TEST_P(DeliverableTest, NonFiniteSamplesDoNotPoisonTheState) {
    // Four seconds; three 10-frame bursts at frames 1000, 6000 and 11000 of NaN, +inf and -inf,
    // with the same frames zeroed in the silenced copy.
    const int32_t frames = 4 * 44100;
    const auto clean = enginetest::drumSignal(channels(), frames, enginetest::testSeed());
    auto bad = clean;
    auto silenced = clean;
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    std::vector<bool> isBad(frames, false);
    for (int k = 0; k < 3; ++k) {
        for (int32_t i = 1000 + 5000 * k; i < 1010 + 5000 * k; ++i) {
            isBad[i] = true;
            for (int c = 0; c < channels(); ++c) {
                bad[c][i] = values[k];
                silenced[c][i] = 0.0f;
            }
        }
    }
    for (int program = 0; program < 4; ++program) {
        AEffect* a = open();
        AEffect* b = open();
        dispatch(a, effSetProgram, 0, program);
        dispatch(b, effSetProgram, 0, program);
        std::vector<float> meters;
        // The corrupted run's meters are collected so every one of them can be checked for being
        // finite.
        const auto out = run(a, bad, kAwkwardCalls, false, &meters);
        const auto reference = run(b, silenced, kAwkwardCalls);
        for (float m : meters) {
            ASSERT_TRUE(std::isfinite(m)) << "program " << program;
        }
        for (int c = 0; c < channels(); ++c) {
            for (int32_t i = 0; i < frames; ++i) {
                // Frames holding the bad samples themselves are skipped; their output may be
                // anything.
                if (isBad[i]) {
                    continue;
                }
                ASSERT_TRUE(std::isfinite(out[c][i])) << "program " << program << " frame " << i;
                // From three seconds on (frame 132300) the output must lie within 1e-4 of the
                // silenced run.
                if (i >= 3 * 44100) {
                    ASSERT_NEAR(out[c][i], reference[c][i], 1e-4)
                        << "program " << program << " frame " << i;
                }
            }
        }
    }
}

// A burst of absurd but finite samples (a faulty source upstream) is treated like a NaN burst:
// with an expansion ratio set, sane input soon comes out as if the burst had been silence,
// instead of multiplied by an envelope the burst left at an absurd level.
TEST_P(DeliverableTest, AbsurdBurstsRecoverLikeNonFiniteOnes) {
    // Three seconds with a 200-frame burst at frames 20000 to 20199, and a silenced copy with
    // those frames zeroed.
    const int32_t frames = 3 * 44100;
    const int32_t burstStart = 20000;
    const int32_t burstEnd = burstStart + 200;
    const auto clean = enginetest::drumSignal(channels(), frames, enginetest::testSeed());
    auto silenced = clean;
    for (int c = 0; c < channels(); ++c) {
        std::fill(silenced[c].begin() + burstStart, silenced[c].begin() + burstEnd, 0.0f);
    }
    struct Case {
        const char* name;
        float value;
    };
    // Three huge finite values of both signs, plus infinity and NaN for comparison.
    const Case cases[] = {{"1e12", 1e12f},
                          {"-1e20", -1e20f},
                          {"1e30", 1e30f},
                          {"inf", std::numeric_limits<float>::infinity()},
                          {"nan", std::numeric_limits<float>::quiet_NaN()}};
    struct Setting {
        const char* name;
        int program;
        float expandRatio;
    };
    // Both settings set an expansion ratio, through kParamExpandRatio, the ExpandRatio parameter
    // at index 4.
    const Setting settings[] = {{"init, ratio 0.5", 0, 0.5f}, {"3x Expand", 3, 0.2626f}};
    for (const Setting& setting : settings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(setting.name) + ", burst of " + c.name);
            auto bad = clean;
            for (int ch = 0; ch < channels(); ++ch) {
                std::fill(bad[ch].begin() + burstStart, bad[ch].begin() + burstEnd, c.value);
            }
            AEffect* a = open();
            AEffect* b = open();
            for (AEffect* e : {a, b}) {
                dispatch(e, effSetProgram, 0, setting.program);
                e->setParameter(e, kParamExpandRatio, setting.expandRatio);
            }
            const auto out = run(a, bad, kAwkwardCalls);
            const auto reference = run(b, silenced, kAwkwardCalls);
            // Within a second after the burst the two runs agree.
            for (int ch = 0; ch < channels(); ++ch) {
                for (int32_t i = burstEnd; i < frames; ++i) {
                    ASSERT_TRUE(std::isfinite(out[ch][i])) << "frame " << i;
                    // Every frame after the burst must be finite; from one second after its end
                    // (frame 64300) on, within 1e-4 of the silenced run.
                    if (i >= burstEnd + 44100) {
                        ASSERT_NEAR(out[ch][i], reference[ch][i], 1e-4) << "frame " << i;
                    }
                }
            }
        }
    }
}

// Below 44100 Hz the init program's low-pass (12 kHz) and the fastest attack (20 kHz) lie above
// half the sample rate; the output stays bounded.
TEST_P(DeliverableTest, LowSampleRatesStayStable) {
    // Each rate is set on a fresh instance after the 44100 Hz start-up, and the signal is
    // generated at that same rate.
    for (float rate : {8000.0f, 22050.0f, 32000.0f}) {
        AEffect* e = open();
        dispatch(e, effSetSampleRate, 0, 0, nullptr, rate);
        // Parameter 7 near its top and parameter 8 at 0.95 push the key filters' cut-offs high.
        e->setParameter(e, 7, 0.999f);
        e->setParameter(e, 8, 0.95f);
        e->setParameter(e, 6, 1.0f); // listen to the key: the filters' own output
        const auto signal = enginetest::drumSignal(channels(), 50000, 41, rate);
        const auto out = run(e, signal, {512});
        for (const auto& channel : out) {
            for (float v : channel) {
                // Bounded means below 10 in magnitude for every output sample.
                ASSERT_LT(std::fabs(v), 10.0f) << rate;
            }
        }
    }
}

TEST_P(DeliverableTest, TopThresholdWithInputAboveFullScaleStaysFinite) {
    // Threshold, ratio and KeyFilterLPF at their tops, KeyFilterHPF at 0.
    effect->setParameter(effect, 0, 1.0f);
    effect->setParameter(effect, 4, 1.0f);
    effect->setParameter(effect, 7, 1.0f);
    effect->setParameter(effect, 8, 0.0f);
    // A constant 4.0 on every channel, four times full scale.
    std::vector<std::vector<float>> loud(channels(), std::vector<float>(4096, 4.0f));
    std::vector<float> meters;
    const auto out = run(effect, loud, {512}, false, &meters);
    for (const auto& channel : out) {
        for (float v : channel) {
            ASSERT_TRUE(std::isfinite(v));
        }
    }
    // The last call's meter must read exactly 0.5.
    EXPECT_EQ(meters.back(), 0.5f);
}

TEST_P(DeliverableTest, BadSampleRatesAreIgnored) {
    AEffect* fresh = open();
    // Zero, negative, NaN and infinite rates are sent in turn; each must be ignored.
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
        dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
    }
    const auto signal = enginetest::drumSignal(channels(), 20000, 51);
    // Bit-for-bit equal to an instance that only ever saw 44100 Hz, so none of the rejected rates
    // reached the engine.
    EXPECT_TRUE(sameBits(run(effect, signal, {512}), run(fresh, signal, {512})));
}

} // namespace
} // namespace kestrune
