// A side-chain render through the built Kestrune.lv2, as a picture: a sustained bass on the
// input, a kick on the side-chain, the stereo gate with the "kick gate" program keyed by the
// side-chain, so the bass sounds only with the kick. Writes the plot (the renderer's plotting
// module; .png or .svg) and, if asked, the three signals as WAV files.
//
//   kestrune-lv2-sidechain-demo BUNDLE_FOLDER PLOT [OUTPUT_PREFIX]

#include "AudioFile.h"
#include "Plot.h"
#include "engine/GateProgram.h"
#include "lv2/PortTable.h"

#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kestrune;

constexpr int kRate = 44100;
// Four seconds at 44100 Hz, 176400 frames; with 256-frame blocks that is 689 full blocks and a
// last one of 16 frames.
constexpr int kFrames = 4 * kRate;
constexpr int kBlock = 256;
constexpr double kTwoPi = 6.283185307179586;

// A bass line of two notes with quiet noise, never silent.
std::vector<float> bass() {
    // A fixed seed makes the noise, and so every render, the same from run to run.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> out(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Integer division gives the whole second, so even seconds play 55 Hz and odd ones 73.4
        // Hz; frame 50000 falls in second 1, at 73.4 Hz.
        const double f = (i / kRate) % 2 == 0 ? 55.0 : 73.4;
        out[i] = static_cast<float>(0.3 * std::sin(kTwoPi * f * t) +
                                    0.1 * std::sin(kTwoPi * 2.0 * f * t) + 0.003 * noise(random));
    }
    return out;
}

// A kick every second, the first at 0.25 s; two quick ones in the last second.
std::vector<float> kick() {
    std::vector<float> out(kFrames, 0.0f);
    // Starts at frames 11025, 55125, 99225, 143325 and 159862; each kick lasts 11025 frames, so
    // the last two do not overlap and the last ends at 170887, inside the buffer.
    for (int start : {kRate / 4, kRate + kRate / 4, 2 * kRate + kRate / 4, 3 * kRate + kRate / 4,
                      3 * kRate + 5 * kRate / 8}) {
        double phase = 0.0;
        for (int i = start; i < std::min(kFrames, start + kRate / 4); ++i) {
            const double t = static_cast<double>(i - start) / kRate;
            // Phase is summed per sample because the pitch sweeps from 155 Hz down toward 45 Hz;
            // computing sin(2πft) with a changing f would jump.
            phase += kTwoPi * (45.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
            out[i] = static_cast<float>(0.9 * std::sin(phase) * std::exp(-t / 0.035));
        }
    }
    return out;
}

// The largest absolute sample in [from, to); an empty range gives 0.
double peak(const std::vector<float>& signal, int from, int to) {
    double p = 0.0;
    for (int i = from; i < to; ++i) {
        p = std::max(p, static_cast<double>(std::fabs(signal[i])));
    }
    return p;
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong arguments; every later failure returns 1.
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: kestrune-lv2-sidechain-demo BUNDLE_FOLDER PLOT [OUTPUT_PREFIX]\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string binary = bundle + "/" + lv2::kDspBinary;
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "kestrune-lv2-sidechain-demo: %s\n", dlerror());
        return 1;
    }
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    // Only descriptor 0 is asked for, and it must carry the stereo URI.
    const LV2_Descriptor* descriptor = entry != nullptr ? entry(0) : nullptr;
    if (descriptor == nullptr || std::string(descriptor->URI) != lv2::kStereoUri) {
        std::fprintf(stderr, "kestrune-lv2-sidechain-demo: no stereo gate in %s\n", binary.c_str());
        return 1;
    }
    // No features are offered; the list holds only its null terminator.
    const LV2_Feature* features[] = {nullptr};
    LV2_Handle gate = descriptor->instantiate(descriptor, kRate, bundle.c_str(), features);
    if (gate == nullptr) {
        return 1;
    }

    // ---- settings: "kick gate", keyed by the side-chain ----
    std::array<float, lv2::kGainPort + 1> controls{};
    // The factory program at index 2, the one the plot title calls "kick gate".
    const GateProgram program = makeFactoryPrograms()[2];
    controls[lv2::kKeyPort] = 1.0f;
    // Each setting turns the program's normalised engine value into the port's own unit.
    for (int s = 0; s < lv2::kSettingCount; ++s) {
        controls[lv2::kFirstSettingPort + s] =
            lv2::portValueFor(s, program.values[lv2::kSettings[s].engineIndex]);
    }
    // Every control port, the gain output included, points into controls, which must outlive all
    // run calls.
    for (int p = 0; p <= lv2::kGainPort; ++p) {
        descriptor->connect_port(gate, static_cast<uint32_t>(p), &controls[p]);
    }
    // activate must come before the first run.
    descriptor->activate(gate);

    // ---- render in blocks, reading the gain output after each ----
    const std::vector<float> main = bass();
    const std::vector<float> key = kick();
    render::AudioBuffer input, output, sideChain;
    input.channels = {main, main};
    sideChain.channels = {key, key};
    output.resize(2, kFrames);
    std::vector<render::BlockGain> blocks;
    // The audio ports are reconnected at each block's offset because run reads from the start of
    // the connected buffers; rendering block by block lets the gain port be read once per block.
    for (int offset = 0; offset < kFrames; offset += kBlock) {
        const int n = std::min(kBlock, kFrames - offset);
        for (int c = 0; c < 2; ++c) {
            descriptor->connect_port(gate, lv2::inputPort(c), input.channels[c].data() + offset);
            descriptor->connect_port(gate, lv2::outputPort(2, c),
                                     output.channels[c].data() + offset);
            descriptor->connect_port(gate, lv2::sideChainPort(2, c),
                                     sideChain.channels[c].data() + offset);
        }
        descriptor->run(gate, static_cast<uint32_t>(n));
        render::BlockGain block;
        block.startSeconds = static_cast<double>(offset) / kRate;
        block.endSeconds = static_cast<double>(offset + n) / kRate;
        // Read after run, the gain port holds the gain, in dB, that this block ended with.
        block.meterGainDb = controls[lv2::kGainPort];
        const double in = peak(main, offset, offset + n);
        const double out = peak(output.channels[0], offset, offset + n);
        // The left output's peak over the input's peak, in dB: 0.4 in and 0.2 out gives about
        // -6.02 dB; a silent block, such as a closed gate, gives NaN.
        block.levelGainDb = in > 0.0 && out > 0.0 ? 20.0 * std::log10(out / in) : NAN;
        blocks.push_back(block);
    }
    descriptor->deactivate(gate);
    descriptor->cleanup(gate);

    // ---- the picture and the files ----
    render::PlotData plot;
    plot.title = "Kestrune.lv2 (stereo, \"kick gate\"): a bass on the input, keyed by a kick on "
                 "the side-chain";
    // The plot keeps pointers to these local buffers; they stay alive until writePlot returns.
    plot.input = &input;
    plot.output = &output;
    plot.blocks = &blocks;
    plot.hasMeter = true;
    plot.meterLabel = "gain output port";
    std::string error;
    if (!render::writePlot(argv[2], plot, error)) {
        std::fprintf(stderr, "kestrune-lv2-sidechain-demo: %s\n", error.c_str());
        return 1;
    }
    // Each file is the prefix plus a suffix: the prefix "demo" gives demo-input.wav,
    // demo-sidechain.wav and demo-output.wav.
    if (argc == 4) {
        const std::string prefix = argv[3];
        const std::pair<const char*, const render::AudioBuffer*> files[] = {
            {"-input.wav", &input}, {"-sidechain.wav", &sideChain}, {"-output.wav", &output}};
        for (const auto& [suffix, buffer] : files) {
            if (!render::writeFloatAudioFile(prefix + suffix, *buffer, error)) {
                std::fprintf(stderr, "kestrune-lv2-sidechain-demo: %s\n", error.c_str());
                return 1;
            }
        }
    }
    dlclose(library);
    return 0;
}
