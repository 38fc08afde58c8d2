// Processing speed of both deliverables, through the effect record as a host calls it: time per
// sample frame of processReplacing for several block sizes and settings, on drum-like bursts
// over quiet noise (fixed seed). Beside them the bound (RecurrenceBound.h: the serial recurrences
// alone, mono and stereo, on the same signal and blocks), and the plain per-sample formulas (the
// tests' oracle) for comparison. At the end a table gives each deliverable's figure and its ratio
// to the bound measured in the same run (medians when the run has repetitions).
#include "RecurrenceBound.h"

#include "tests/engine/GateSignals.h"
#include "tests/engine/ReferenceGate.h"
#include "tests/host/PluginLibrary.h"
#include "tests/host/RecordingHost.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using testhost::PluginLibrary;
using testhost::RecordingHost;

// Ten seconds at 44100 Hz, so 441000 frames per channel. With 4096-frame blocks the last block
// starts at 434176, so the final 2728 frames are never read.
constexpr int32_t kSignalFrames = 10 * 44100;

// One named preset. program is the factory program index. duck additionally switches the ducking
// parameter on, in both the record path and the per-sample formulas.
struct Setting {
    const char* name;
    int program;
    bool duck;
};

// Each name appears in the benchmark names and in the rows of the final table.
const Setting kSettings[] = {
    {"init", 0, false},
    {"sn gate", 1, false},
    {"3x Expand", 3, false},
    {"duck", 0, true},
};

// target names the built library that PluginLibrary::builtPlugin loads. channels picks the bound
// and the per-sample formulas, while the record path always hands the effect two buffers.
struct Deliverable {
    const char* target;
    int channels;
};

const Deliverable kDeliverables[] = {{"Kestrune_ST", 2}, {"Kestrune_mono", 1}};

// Built once on first use and shared by every benchmark. Two channels and a fixed seed mean every
// benchmark and every run read the same samples.
const std::vector<std::vector<float>>& benchSignal() {
    static const auto signal = enginetest::drumSignal(2, kSignalFrames, 20261211u);
    return signal;
}

// One host for the whole process, constructed on first call.
RecordingHost& host() {
    static RecordingHost instance;
    return instance;
}

// Loads each target at most once per process. operator[] inserts an empty slot on the first
// lookup, which is then filled. A library that failed to load also stays cached, so callers check
// loaded() themselves.
PluginLibrary& library(const char* target) {
    static std::map<std::string, std::unique_ptr<PluginLibrary>> libraries;
    auto& slot = libraries[target];
    if (!slot) {
        slot = std::make_unique<PluginLibrary>(PluginLibrary::builtPlugin(target));
    }
    return *slot;
}

// Runs the signal through the effect in blocks of `frames`, wrapping around at its end.
void processThroughRecord(benchmark::State& state, Deliverable deliverable, Setting setting,
                          int32_t frames) {
    PluginLibrary& lib = library(deliverable.target);
    host();
    // effect stays null when the library did not load or create answered nothing. Either way the
    // benchmark is skipped with the library's path and error.
    AEffect* effect = lib.loaded() ? lib.create(RecordingHost::callback) : nullptr;
    if (!effect) {
        state.SkipWithError(("cannot load " + lib.path() + ": " + lib.error()).c_str());
        return;
    }
    // Setup runs before effMainsChanged 1: open, then sample rate, block size, program and the
    // duck parameter. processReplacing is only called after the effect is switched on.
    testhost::dispatch(effect, effOpen);
    testhost::dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    testhost::dispatch(effect, effSetBlockSize, 0, frames);
    testhost::dispatch(effect, effSetProgram, 0, setting.program);
    if (setting.duck) {
        // Parameter index 10 is set to 1.0 for the duck setting, matching kParamDuck in
        // processReference.
        effect->setParameter(effect, 10, 1.0f);
    }
    testhost::dispatch(effect, effMainsChanged, 0, 1);

    const auto& signal = benchSignal();
    // Two output channels are always allocated, so the mono deliverable gets the same two-pointer
    // arrays.
    std::vector<std::vector<float>> output(2, std::vector<float>(frames));
    float* out[2] = {output[0].data(), output[1].data()};
    int32_t position = 0;
    for (auto _ : state) {
        // Wraps to the start before a block would run past the signal's end.
        if (position + frames > kSignalFrames) {
            position = 0;
        }
        // const_cast is needed because processReplacing takes non-const channel pointers.
        float* in[2] = {const_cast<float*>(signal[0].data()) + position,
                        const_cast<float*>(signal[1].data()) + position};
        effect->processReplacing(effect, in, out, frames);
        // These keep the stores to the output from being treated as dead, so the processing is not
        // optimised out.
        benchmark::DoNotOptimize(output[0].data());
        benchmark::ClobberMemory();
        position += frames;
    }
    // kIsIterationInvariantRate turns frames times iterations into frames per second, and kInvert
    // makes that seconds per frame. For example, 512 frames over 1000 iterations in 0.01 s gives
    // 51.2e6 frames/s, which is about 19.5 ns per frame.
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    // The effect is switched off and closed once the measured loop is done.
    testhost::dispatch(effect, effMainsChanged, 0, 0);
    testhost::dispatch(effect, effClose);
}

// The same work done by the plain per-sample formulas.
void processReference(benchmark::State& state, int channels, Setting setting, int32_t frames) {
    enginetest::ReferenceGate gate(channels);
    // Starts from the factory program's plain parameter values, the same program the record path
    // selects with effSetProgram.
    auto values = makeFactoryPrograms()[setting.program].plainValues();
    if (setting.duck) {
        values[kParamDuck] = 1.0f;
    }
    gate.apply(values);
    const auto& signal = benchSignal();
    std::vector<std::vector<float>> output(2, std::vector<float>(frames));
    float* out[2] = {output[0].data(), output[1].data()};
    int32_t position = 0;
    for (auto _ : state) {
        if (position + frames > kSignalFrames) {
            position = 0;
        }
        float* in[2] = {const_cast<float*>(signal[0].data()) + position,
                        const_cast<float*>(signal[1].data()) + position};
        gate.process(in, out, frames, false);
        benchmark::DoNotOptimize(output[0].data());
        benchmark::ClobberMemory();
        position += frames;
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The recurrences alone, in blocks of `frames` over the same signal.
template <int Channels>
void processBound(benchmark::State& state, int32_t frames) {
    // The bound uses its own fixed coefficients whatever the setting, so there is one bound figure
    // per channel count and block size.
    const bench::BoundCoefficients coefficients;
    const auto& signal = benchSignal();
    int32_t position = 0;
    for (auto _ : state) {
        if (position + frames > kSignalFrames) {
            position = 0;
        }
        // The last smoothed value is returned and passed to DoNotOptimize, so the whole recurrence
        // loop has to run.
        float last = bench::recurrenceBound<Channels>(coefficients, signal[0].data() + position,
                                                      signal[1].data() + position, frames);
        benchmark::DoNotOptimize(last);
        position += frames;
    }
    state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Registration order is: the bound at three block sizes, then every deliverable × setting × block
// size, then the per-sample formulas at 512 frames only. Names look like "Bound/mono/512" or
// "Kestrune_ST/sn gate/64", and Finalize rebuilds exactly these strings to find its figures.
int registerBenchmarks() {
    for (int32_t frames : {64, 512, 4096}) {
        benchmark::RegisterBenchmark(
            ("Bound/stereo/" + std::to_string(frames)).c_str(),
            [frames](benchmark::State& st) { processBound<2>(st, frames); });
        benchmark::RegisterBenchmark(
            ("Bound/mono/" + std::to_string(frames)).c_str(),
            [frames](benchmark::State& st) { processBound<1>(st, frames); });
    }
    for (const Deliverable& d : kDeliverables) {
        for (const Setting& s : kSettings) {
            for (int32_t frames : {64, 512, 4096}) {
                const std::string name =
                    std::string(d.target) + "/" + s.name + "/" + std::to_string(frames);
                // d, s and frames are captured by value, so each registered lambda keeps its own
                // copies after the loops end.
                benchmark::RegisterBenchmark(name.c_str(), [d, s, frames](benchmark::State& st) {
                    processThroughRecord(st, d, s, frames);
                });
            }
        }
    }
    for (const Deliverable& d : kDeliverables) {
        for (const Setting& s : kSettings) {
            const std::string name = std::string("PerSampleFormulas/") +
                                     (d.channels == 2 ? "stereo/" : "mono/") + s.name + "/512";
            const int channels = d.channels;
            benchmark::RegisterBenchmark(name.c_str(), [channels, s](benchmark::State& st) {
                processReference(st, channels, s, 512);
            });
        }
    }
    return 0;
}

// Registration runs during static initialisation, before main calls RunSpecifiedBenchmarks. The
// value itself is unused.
const int registered = registerBenchmarks();

// The console report, then the table of each deliverable's time per frame beside the bound.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // per_frame is in seconds; the table shows nanoseconds.
    void ReportRuns(const std::vector<Run>& reports) override {
        // The console output comes first. Then per_frame, in seconds, is stored as nanoseconds
        // under the benchmark's registered name. Errored runs and runs without the counter are
        // left out.
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            const auto counter = run.counters.find("per_frame");
            if (run.error_occurred || counter == run.counters.end()) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                // Of the aggregates only the median is kept. Mean and stddev rows are ignored.
                if (run.aggregate_name == "median") {
                    medians[name] = counter->second.value * 1e9;
                }
            } else {
                // Each repetition overwrites the previous one, so the last plain run of a name is
                // the one kept.
                single[name] = counter->second.value * 1e9;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // A median is preferred when one exists; otherwise the single run is used. The lambda
        // answers false when neither was recorded, for example when a filter excluded that
        // benchmark.
        auto figure = [&](const std::string& name, double& value) {
            auto found = medians.find(name);
            if (found == medians.end()) {
                found = single.find(name);
                if (found == single.end()) {
                    return false;
                }
            }
            value = found->second;
            return true;
        };
        // The heading says "medians" as soon as any median was recorded.
        const bool aggregated = !medians.empty();
        std::printf("\nns per sample frame (%s), ratio to the bound of the same channel count and "
                    "block\n",
                    aggregated ? "medians" : "single runs");
        std::printf("%-14s %-10s %6s %9s %9s %7s\n", "plug-in", "setting", "block", "plug-in",
                    "bound", "ratio");
        for (const Deliverable& d : kDeliverables) {
            for (const Setting& s : kSettings) {
                for (int32_t frames : {64, 512, 4096}) {
                    const std::string block = std::to_string(frames);
                    double value = 0.0;
                    double bound = 0.0;
                    // A deliverable row is printed only when that benchmark ran without error.
                    if (!figure(std::string(d.target) + "/" + s.name + "/" + block, value)) {
                        continue;
                    }
                    // The bound compared is the one with the deliverable's channel count and block
                    // size. Kestrune_mono at 512 is compared with "Bound/mono/512".
                    const bool haveBound = figure(
                        std::string("Bound/") + (d.channels == 2 ? "stereo/" : "mono/") + block,
                        bound);
                    if (haveBound) {
                        // The ratio is plug-in time over bound time: 30 ns against 10 ns prints
                        // 3.00.
                        std::printf("%-14s %-10s %6d %9.2f %9.2f %7.2f\n", d.target, s.name, frames,
                                    value, bound, value / bound);
                    } else {
                        // Without a bound figure the row still shows the plug-in's time, with
                        // dashes for bound and ratio.
                        std::printf("%-14s %-10s %6d %9.2f %9s %7s\n", d.target, s.name, frames,
                                    value, "-", "-");
                    }
                }
            }
        }
        std::fflush(stdout);
    }

private:
    // Both maps go from benchmark name to nanoseconds per frame.
    std::map<std::string, double> medians;
    std::map<std::string, double> single;
};

} // namespace
} // namespace kestrune

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library does not recognise end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    kestrune::RatioReporter reporter;
    // RatioReporter replaces the default console reporter, so the table is printed after the usual
    // report.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
