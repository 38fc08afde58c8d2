// kestrune-render: renders sound files through a VST 2 plug-in library, lists the plug-in, and
// plots what it did. Without an input file it renders a built-in drum demo.
#include "AudioFile.h"
#include "DemoSignal.h"
#include "HostSystem.h"
#include "Plot.h"
#include "PluginHost.h"
#include "PluginSettings.h"
#include "Render.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace kestrune::render;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Inputs of 5 s or shorter get no progress bar.
constexpr double kProgressMinimumSeconds = 5.0;
// This is 1048576 frames, the largest value --block takes.
constexpr int kMaxBlockSize = 1 << 20;

const char* const kUsage =
    "usage: kestrune-render PLUGIN [INPUT [OUTPUT]] [options]\n"
    "\n"
    "Renders INPUT through the VST 2 plug-in library PLUGIN into OUTPUT (default: INPUT's name\n"
    "with .rendered.wav). Without INPUT a built-in drum demo with quiet noise between the hits\n"
    "is rendered (to kestrune-demo.wav unless OUTPUT or -o is given). OUTPUT's extension\n"
    "chooses its format (.wav, .flac, .aiff, .ogg, ...: the list is at the end); an output\n"
    "that is the input or the plug-in, by any name or link, is refused.\n"
    "\n"
    "options:\n"
    "  --list                 print the plug-in's identity, parameters and programs and exit\n"
    "  --program N|NAME       select a program by index or name before rendering\n"
    "  --param NAME|INDEX=V   set a parameter to the normalised value V (0..1); repeatable,\n"
    "                         applied after --program, in the order given\n"
    "  --block N              frames per processing call (default 512)\n"
    "  --format F             the output's sample encoding: float (32-bit float), double,\n"
    "                         pcm8, pcm16, pcm24, pcm32, or same (the input's encoding).\n"
    "                         Default: float where the container takes it, else the best\n"
    "                         it takes (24-bit PCM for FLAC, Vorbis for OGG, Layer III for\n"
    "                         MP3). An encoding the container cannot hold is refused.\n"
    "  --plot FILE            write input/output waveforms, levels and gain (.svg or .png)\n"
    "  -o, --output FILE      output file (instead of the positional OUTPUT)\n"
    "  --save-input FILE      also write the signal as the plug-in received it (format by\n"
    "                         extension, float where the container takes it)\n"
    "  --synth-drums          use synthesized drums for the demo even if the kit is installed\n"
    "  --quiet                print errors only\n"
    "  --help                 print this text\n"
    "\n"
    "Channels: a mono file is fed to every input of a multi-input plug-in; a stereo file is\n"
    "mixed to mono, (left + right) / 2, for a one-input plug-in. Other mismatches are refused.\n";

// An empty string means a path was not given. program is optional, so an empty program name given
// on the command line still counts as given.
struct Options {
    std::string pluginPath;
    std::string inputPath;
    std::string outputPath;
    std::string plotPath;
    std::string saveInputPath;
    std::optional<std::string> program;
    std::vector<ParamSetting> params;
    int blockSize = 512;
    SampleChoice format = SampleChoice::Best;
    bool list = false;
    bool synthDrums = false;
    bool quiet = false;
};

// Every failure ends here: one line on stderr, a non-zero exit.
[[noreturn]] void fail(const std::string& message, int code = kExitFailure) {
    std::fprintf(stderr, "kestrune-render: %s\n", message.c_str());
    // std::exit does not unwind the stack, so objects local to main, such as the LoadedPlugin, are
    // not destroyed on this path.
    std::exit(code);
}

bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
    // Only digits are taken, with no sign or spaces. The limit of 18 digits keeps the value below
    // the largest long long, so strtoll cannot overflow.
    if (text.empty() || text.size() > 18) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // The next argument is taken as the value even if it starts with '-'. So "--plot --quiet"
        // writes the plot to a file named "--quiet".
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                fail(std::string(name) + " needs a value", kExitUsage);
            }
            return argv[++i];
        };
        // Help exits at once. Arguments after it are not checked, but an error in an earlier
        // argument has already failed.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            std::printf("\nThis build reads and writes sound files with %s and writes plots as "
                        "%s.\nIt writes sound files named %s.\n",
                        audioFileBackendName().c_str(), canWritePng() ? "SVG and PNG" : "SVG only",
                        writableExtensions().c_str());
            std::exit(0);
        } else if (argument == "--list") {
            options.list = true;
        } else if (argument == "--program") {
            options.program = value("--program");
        } else if (argument == "--param") {
            ParamSetting setting;
            std::string error;
            // The text is checked here. The key is matched to a parameter only after the plug-in
            // loads, in applySettings.
            if (!parseParamSetting(value("--param"), setting, error)) {
                fail(error, kExitUsage);
            }
            options.params.push_back(setting);
        } else if (argument == "--block") {
            std::string text = value("--block");
            long long blockSize = 0;
            // "0", "+64" and "2000000" all fail here.
            if (!parseInteger(text, 1, kMaxBlockSize, blockSize)) {
                fail("--block must be a whole number from 1 to " + std::to_string(kMaxBlockSize) +
                         ", got '" + text + "'",
                     kExitUsage);
            }
            options.blockSize = static_cast<int>(blockSize);
        } else if (argument == "--format") {
            std::string text = value("--format");
            if (!parseSampleChoice(text, options.format)) {
                fail("--format must be " + std::string(sampleChoiceNames()) + ", got '" + text +
                         "'",
                     kExitUsage);
            }
        } else if (argument == "--plot") {
            options.plotPath = value("--plot");
        } else if (argument == "-o" || argument == "--output") {
            options.outputPath = value("--output");
        } else if (argument == "--save-input") {
            options.saveInputPath = value("--save-input");
        } else if (argument == "--synth-drums") {
            options.synthDrums = true;
        } else if (argument == "--quiet") {
            options.quiet = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            fail("unknown option '" + argument + "' (see --help)", kExitUsage);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        fail("no plug-in given (see --help)", kExitUsage);
    }
    // Up to three names are taken, in the order plug-in, input, output. With -o given, a third
    // name would be a second output, so it is refused as well.
    if (positional.size() > 3 || (positional.size() == 3 && !options.outputPath.empty())) {
        fail("too many file names (see --help)", kExitUsage);
    }
    options.pluginPath = positional[0];
    if (positional.size() > 1) {
        options.inputPath = positional[1];
    }
    if (positional.size() > 2) {
        options.outputPath = positional[2];
    }
    return options;
}

// ---- plug-in setup ----

void applySettings(LoadedPlugin& plugin, const Options& options) {
    // The program is applied before the parameters, so --param values win over the program's.
    // Parameters follow command-line order, so a later setting for the same index wins.
    std::string error;
    // A name not found is looked up in --list; the hint is this tool's own.
    auto failFinding = [&] {
        // Only the no-such-name errors contain "named", so only they get the --list hint. Index
        // and ambiguity errors do not.
        fail(error + (error.find("named") != std::string::npos ? " (see --list)" : ""));
    };
    if (options.program) {
        int32_t index = findProgram(
            plugin.programCount(), [&](int32_t i) { return plugin.programName(i); },
            *options.program, error);
        if (index < 0) {
            failFinding();
        }
        plugin.selectProgram(index);
    }
    for (const ParamSetting& setting : options.params) {
        int32_t index = findParam(
            plugin.paramCount(), [&](int32_t i) { return plugin.paramName(i); }, setting.key,
            error);
        if (index < 0) {
            failFinding();
        }
        plugin.setParamValue(index, setting.value);
    }
}

std::string flagText(int32_t flags) {
    // Named bits are listed in table order. Any other set bit shows only in the hex. No flags at
    // all gives "none (0x0)".
    static const struct {
        int32_t bit;
        const char* name;
    } names[] = {{effFlagsHasEditor, "editor"},
                 {effFlagsHasClip, "clip"},
                 {effFlagsHasVu, "vu"},
                 {effFlagsCanMono, "mono"},
                 {effFlagsCanReplacing, "replacing"},
                 {effFlagsProgramChunks, "chunks"},
                 {effFlagsIsSynth, "synth"},
                 {effFlagsNoSoundInStop, "no-sound-in-stop"}};
    std::string text;
    for (const auto& entry : names) {
        if (flags & entry.bit) {
            text += (text.empty() ? "" : ", ") + std::string(entry.name);
        }
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(flags));
    return (text.empty() ? "none" : text) + " (" + hex + ")";
}

void printList(LoadedPlugin& plugin) {
    // This runs only after a successful load, so effect is not null. Because applySettings ran
    // first, the values shown reflect --program and --param.
    AEffect* effect = plugin.effect();
    std::printf("plug-in     %s (entry %s)\n", plugin.path().c_str(), plugin.entryName().c_str());
    std::printf("name        %s\n", plugin.effectName().c_str());
    std::printf("vendor      %s\n", plugin.vendorName().c_str());
    std::printf("product     %s\n", plugin.productName().c_str());
    std::printf("identifier  %s, version %d\n", formatUniqueId(plugin.uniqueId()).c_str(),
                effect->version);
    std::printf("channels    %d in, %d out\n", plugin.inputCount(), plugin.outputCount());
    std::printf("flags       %s\n", flagText(effect->flags).c_str());
    std::printf("parameters  %d\n", plugin.paramCount());
    if (plugin.paramCount() > 0) {
        std::printf("  %5s  %-18s %-18s %-8s %s\n", "index", "name", "label", "value", "display");
    }
    for (int32_t index = 0; index < plugin.paramCount(); ++index) {
        std::printf("  %5d  %-18s %-18s %-8.4f %s\n", index, plugin.paramName(index).c_str(),
                    plugin.paramLabel(index).c_str(), plugin.paramValue(index),
                    plugin.paramDisplay(index).c_str());
    }
    // The current program is read before the loop, which asks programName for each index. The mark
    // '*' shows it.
    int32_t current = plugin.currentProgram();
    std::printf("programs    %d (current %d)\n", plugin.programCount(), current);
    for (int32_t index = 0; index < plugin.programCount(); ++index) {
        std::printf("  %c%4d  %s\n", index == current ? '*' : ' ', index,
                    plugin.programName(index).c_str());
    }
}

// ---- progress ----

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled(enabled) {}
    void update(double fraction) {
        if (!enabled) {
            return;
        }
        // The fraction is truncated to a whole percent, and the bar is redrawn only when that
        // changes. For example, 0.4999 draws as 49%.
        int percent = static_cast<int>(fraction * 100.0);
        if (percent == lastPercent) {
            return;
        }
        lastPercent = percent;
        // The bar takes the terminal width less 20 columns for the text around it, kept between 10
        // and 50. So 80 columns give 50 and 25 columns give 10.
        int width = std::max(10, std::min(50, terminalColumns(stderr) - 20));
        int filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        // Only a bar that was actually drawn is cleared.
        if (enabled && lastPercent >= 0) {
            // Clear the line so that the messages after it start clean.
            std::fprintf(stderr, "\r%*s\r",
                         std::max(10, std::min(50, terminalColumns(stderr) - 20)) + 20, "");
            std::fflush(stderr);
        }
    }

private:
    bool enabled;
    int lastPercent = -1;
};

std::string defaultOutputPath(const std::string& inputPath) {
    if (inputPath.empty()) {
        return "kestrune-demo.wav";
    }
    // Both '/' and '\\' count as separators.
    std::size_t slash = inputPath.find_last_of("/\\");
    std::size_t dot = inputPath.rfind('.');
    // Only a dot after the last separator starts an extension. "takes/kick.wav" becomes
    // "takes/kick.rendered.wav", while "dir.v2/raw" keeps its stem and becomes
    // "dir.v2/raw.rendered.wav".
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? inputPath.substr(0, dot)
                           : inputPath;
    return stem + ".rendered.wav";
}

std::string fileName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A plot that cannot be written is refused before a long render, not after it.
void checkPlotName(const std::string& path) {
    // The ending is matched on a lowered copy, so ".PNG" and ".Svg" are accepted.
    std::string lower = lowered(path);
    auto endsWith = [&](const char* ending) {
        std::size_t length = std::strlen(ending);
        return lower.size() >= length && lower.compare(lower.size() - length, length, ending) == 0;
    };
    // This test comes first, so a .png name in a build without PNG support gets this message
    // rather than the one about the ending.
    if (endsWith(".png") && !canWritePng()) {
        fail("this build of kestrune-render writes SVG plots only; use a .svg name for '" + path +
                 "'",
             kExitUsage);
    }
    if (!endsWith(".png") && !endsWith(".svg")) {
        fail("plot file '" + path + "' must end in .svg or .png", kExitUsage);
    }
}

// Every file the run writes must be none of the files it reads, nor one of the others, by any
// name: a path, a symbolic link or a hard link to it.
void refuseOverwriting(const Options& options, const std::string& outputPath) {
    struct Named {
        const char* role;
        std::string path;
    };
    std::vector<Named> reads = {{"the input", options.inputPath},
                                {"the plug-in", options.pluginPath}};
    std::vector<Named> writes = {{"the output", outputPath},
                                 {"the --save-input file", options.saveInputPath},
                                 {"the plot", options.plotPath}};
    // Empty paths are skipped. Comparing the strings first catches an identical name even when
    // sameFile cannot.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const Named& write = writes[i];
        if (write.path.empty()) {
            continue;
        }
        for (const Named& read : reads) {
            if (!read.path.empty() &&
                (write.path == read.path || sameFile(write.path, read.path))) {
                fail(std::string(write.role) + " '" + write.path + "' is " + read.role +
                     " itself; give another name");
            }
        }
        // Starting at i + 1 checks each pair of written files once.
        for (std::size_t j = i + 1; j < writes.size(); ++j) {
            const Named& other = writes[j];
            if (!other.path.empty() &&
                (write.path == other.path || sameFile(write.path, other.path))) {
                fail(std::string(write.role) + " and " + other.role + " are one file, '" +
                     write.path + "'; give them different names");
            }
        }
    }
}

std::string formatDb(double db) {
    if (std::isnan(db)) {
        return "n/a";
    }
    // Anything below -200, including minus infinity, is reported as "silent".
    if (db < -200.0) {
        return "silent";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

// "-49.3 dBFS before, -141.9 dBFS after (-92.6 dB)"
std::string beforeAfter(double before, double after) {
    std::string text = formatDb(before) + " before, " + formatDb(after) + " after";
    // The change is shown only when both levels are finite. NaN or infinite levels give the two
    // levels without a change.
    if (std::isfinite(before) && std::isfinite(after)) {
        double difference = after - before;
        // Without this step, a difference of -0.04 would print as "-0.0". It now prints as "+0.0".
        if (std::fabs(difference) < 0.05) {
            difference = 0.0; // no "-0.0"
        }
        char change[32];
        std::snprintf(change, sizeof change, " (%+.1f dB)", difference);
        text += change;
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    // Usage problems are caught before the plug-in is loaded.
    if (!options.plotPath.empty()) {
        checkPlotName(options.plotPath);
    }
    std::string outputPath =
        options.outputPath.empty() ? defaultOutputPath(options.inputPath) : options.outputPath;
    if (!options.list) {
        // --list writes no files, so it skips this check.
        refuseOverwriting(options, outputPath);
    }
    reportCrashesAs("kestrune-render");

    // ---- load and check the plug-in ----
    LoadedPlugin plugin;
    std::string error;
    setCrashStage("loading");
    if (!plugin.load(options.pluginPath, error)) {
        fail(error);
    }
    setCrashStage("opening");
    plugin.open();
    setCrashStage("taking the program and parameter settings");
    // The settings are applied before --list prints, so the list shows the values that would be
    // rendered with.
    applySettings(plugin, options);
    // --list ends here, without reading or producing any audio.
    if (options.list) {
        setCrashStage("answering the list questions");
        printList(plugin);
        setCrashStage("closing");
        plugin.unload();
        setCrashStage(nullptr);
        return 0;
    }

    // ---- the input: a file or the demo ----
    AudioBuffer input;
    std::optional<DemoSignal> demo;
    if (options.inputPath.empty()) {
        // A plug-in with no inputs gets a mono demo, and one with 6 inputs gets a stereo demo.
        int channels = std::clamp(plugin.inputCount(), 1, 2);
        demo = makeDemoSignal(channels, options.synthDrums ? "" : defaultDrumKitFolder());
        input = demo->audio;
        if (!options.quiet) {
            std::fprintf(stderr, "demo input: %s, %.1f s, noise %.0f dBFS between the hits\n",
                         demo->source.c_str(), input.seconds(), demo->noiseLevelDb);
        }
    } else if (!readAudioFile(options.inputPath, input, error)) {
        fail(error);
    }
    if (input.frameCount() == 0) {
        fail("input '" + options.inputPath + "' has no samples");
    }

    // The plan gives the channel counts used from here on: pluginOutputs for the output file and
    // pluginInputs for the --save-input file.
    ChannelPlan plan;
    if (!planChannels(input.channelCount(), plugin.inputCount(), plugin.outputCount(), plan,
                      error)) {
        fail(error);
    }
    if (!plan.note.empty() && !options.quiet) {
        std::fprintf(stderr, "note: %s\n", plan.note.c_str());
    }
    // The formats are settled before the render, so that a name that cannot be written fails
    // at once rather than after it.
    OutputFormat outputFormat;
    // The output format is chosen for the plug-in's output channel count at the input's sample
    // rate.
    if (!chooseOutputFormat(outputPath, options.format, input, plan.pluginOutputs, input.sampleRate,
                            outputFormat, error)) {
        fail(error);
    }
    OutputFormat saveInputFormat;
    if (!options.saveInputPath.empty() &&
        !chooseOutputFormat(options.saveInputPath, SampleChoice::Best, input, plan.pluginInputs,
                            input.sampleRate, saveInputFormat, error)) {
        fail(error);
    }

    // ---- render ----
    ProgressBar bar(isTerminal(stderr) && !options.quiet &&
                    input.seconds() > kProgressMinimumSeconds);
    setCrashStage("rendering");
    RenderResult result = renderThrough(plugin, input, plan, options.blockSize,
                                        [&](double fraction) { bar.update(fraction); });
    bar.finish();
    // The names are read before unload. After unload, dispatch answers 0 and every text comes back
    // empty.
    std::string effectName = plugin.effectName();
    std::string programName =
        plugin.programCount() > 0 ? plugin.programName(plugin.currentProgram()) : "";
    setCrashStage("closing");
    plugin.unload();
    setCrashStage(nullptr);

    // ---- write what was asked for ----
    if (!writeAudioFile(outputPath, result.output, outputFormat, error)) {
        fail(error);
    }
    if (!options.saveInputPath.empty() &&
        !writeAudioFile(options.saveInputPath, result.pluginInput, saveInputFormat, error)) {
        fail(error);
    }
    if (!options.plotPath.empty()) {
        PlotData plot;
        // For example, effect "Gate", program "Tight", --param 3=0.5 and input "takes/kick.wav"
        // give: Gate - program "Tight", 3=0.5 - kick.wav.
        plot.title = (effectName.empty() ? fileName(options.pluginPath) : effectName) +
                     (programName.empty() ? "" : " - program \"" + programName + "\"");
        for (const ParamSetting& setting : options.params) {
            char value[32];
            std::snprintf(value, sizeof value, "%g", setting.value);
            plot.title += ", " + setting.key + "=" + value;
        }
        plot.title += " - " + (demo ? std::string("demo drums") : fileName(options.inputPath));
        plot.input = &result.pluginInput;
        plot.output = &result.output;
        plot.blocks = &result.blocks;
        plot.hasMeter = result.hasMeter;
        if (!writePlot(options.plotPath, plot, error)) {
            fail(error);
        }
    }

    if (!options.quiet) {
        std::printf("rendered %.2f s (%zu frames, %d -> %d channels, %d Hz, blocks of %d) to %s\n",
                    input.seconds(), input.frameCount(), plan.fileChannels, plan.pluginOutputs,
                    input.sampleRate, options.blockSize, outputPath.c_str());
        if (!options.plotPath.empty()) {
            std::printf("plot: %s\n", options.plotPath.c_str());
        }
        if (demo) {
            // The demo's noise-only samples and its hit samples are measured before and after the
            // plug-in, giving the two before/after figures.
            std::vector<bool> hits = hitMask(*demo);
            std::printf("summary: noise between hits %s; hits %s\n",
                        beforeAfter(maskedLevelDb(result.pluginInput, demo->noiseOnly),
                                    maskedLevelDb(result.output, demo->noiseOnly))
                            .c_str(),
                        beforeAfter(maskedLevelDb(result.pluginInput, hits),
                                    maskedLevelDb(result.output, hits))
                            .c_str());
        }
    }
    return 0;
}
