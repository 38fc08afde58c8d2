// Kestrune.lv2 as the LV2 tools see it: lv2_validate accepts its Turtle, lilv lists both plug-ins
// with their ports and presets, and lv2apply renders every preset of both plug-ins to the same
// samples as kestrune-render through the VST 2 plug-in with that program. The DSP binary exports
// its entry alone and links nothing but the C and C++ runtimes.
#include "Lv2TestSupport.h"

#include "AudioFile.h"
#include "engine/GateProgram.h"
#include "tests/engine/GateSignals.h"
#include "tests/host/PluginLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using lv2test::bundleDir;

// status stays -1 when the command can't be started; otherwise it is pclose's wait status, which
// is 0 only for a normal exit with status 0.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command, stdout and stderr together.
CommandResult run(const std::string& command) {
    CommandResult result;
    // stderr joins stdout, so failure messages carry the tools' own complaints.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    result.status = pclose(pipe);
    return result;
}

// Single quotes keep a path with spaces as one shell word.
std::string quote(const std::string& text) {
    return "'" + text + "'";
}

std::string lv2Path() {
    // The variable is set for that one command only, so the tools search just this folder.
    return "LV2_PATH=" + quote(std::string(KESTRUNE_LV2_DIR)) + " ";
}

std::string outputPath(const std::string& name) {
    return std::string(KESTRUNE_TEST_OUTPUT_DIR) + "/" + name;
}

bool haveTool(const char* path) {
    // An empty path means the tool is absent; REQUIRE_TOOL then skips the test instead of failing
    // it.
    return path[0] != '\0';
}

// GTEST_SKIP returns from the enclosing function, so the macro must be used in a test body, not in
// a helper.
#define REQUIRE_TOOL(path, package)                                                                \
    if (!haveTool(path)) {                                                                         \
        GTEST_SKIP() << "needs " << package << " (scripts/install-deps.sh installs it)";           \
    }

std::string turtleFiles() {
    std::string files;
    // The validator gets all four Turtle files of the bundle, each quoted and preceded by a space.
    for (const char* name :
         {"manifest.ttl", "kestrune-stereo.ttl", "kestrune-mono.ttl", "presets.ttl"}) {
        files += " " + quote(bundleDir() + "/" + name);
    }
    return files;
}

TEST(Lv2Bundle, Lv2ValidateAcceptsTheTurtle) {
    REQUIRE_TOOL(KESTRUNE_LV2_VALIDATE, "lv2-dev and sordi");
    const CommandResult result = run(quote(KESTRUNE_LV2_VALIDATE) + turtleFiles());
    // The validator's report is kept in the test output; both the exit status and the zero-error
    // line must agree.
    std::ofstream(outputPath("lv2_validate.txt")) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Found 0 errors"), std::string::npos) << result.output;
}

struct Listing {
    const char* uri;
    int ports;
    std::vector<std::string> symbols;
};

TEST(Lv2Bundle, LilvListsBothPluginsWithTheirPortsAndPresets) {
    REQUIRE_TOOL(KESTRUNE_LV2LS, "lilv-utils");
    const CommandResult list = run(lv2Path() + quote(KESTRUNE_LV2LS));
    // The output must be exact: mono, then stereo, one per line and nothing else, so no other
    // plug-in may be found in that folder.
    EXPECT_EQ(list.output, std::string(lv2::kMonoUri) + "\n" + lv2::kStereoUri + "\n");

    // Each plug-in has twelve controls, plus six audio ports for stereo (two in, two out, two
    // side-chain) and three for mono, giving 18 and 15.
    const Listing listings[] = {
        {lv2::kStereoUri,
         18,
         {"key", "threshold", "attack", "hold", "release", "ratio", "range", "key_listen", "lpf",
          "hpf", "duck", "gain", "in_l", "in_r", "out_l", "out_r", "sidechain_l", "sidechain_r"}},
        {lv2::kMonoUri,
         15,
         {"key", "threshold", "attack", "hold", "release", "ratio", "range", "key_listen", "lpf",
          "hpf", "duck", "gain", "in", "out", "sidechain"}},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.uri);
        const CommandResult info = run(lv2Path() + quote(KESTRUNE_LV2INFO) + " " + listing.uri);
        ASSERT_EQ(info.status, 0) << info.output;
        const std::string& text = info.output;
        int ports = 0;
        // Each port starts a block that begins with a tab and "Port "; searching again from one
        // past a match counts each block once.
        for (std::size_t at = text.find("\tPort "); at != std::string::npos;
             at = text.find("\tPort ", at + 1)) {
            ++ports;
        }
        EXPECT_EQ(ports, listing.ports) << text;
        for (const std::string& symbol : listing.symbols) {
            // The closing newline keeps a symbol from matching a longer one, so "in" does not
            // match "in_l".
            EXPECT_NE(text.find("Symbol:      " + symbol + "\n"), std::string::npos) << symbol;
        }
        // Every factory program's name must appear as a preset line in the listing.
        for (const GateProgram& program : makeFactoryPrograms()) {
            EXPECT_NE(text.find("\t         " + std::string(program.name.data()) + "\n"),
                      std::string::npos)
                << program.name.data() << "\n"
                << text;
        }
        EXPECT_NE(text.find("isSideChain"), std::string::npos);
        EXPECT_NE(text.find("Has latency:       no"), std::string::npos);
    }
}

// ---- the presets as a host reads them ----

struct Preset {
    std::string plugin;
    std::string label;
    std::vector<std::pair<std::string, std::string>> ports; // symbol, value as written
};

// Reads presets.ttl through sordi (N-Triples out) as any RDF reader would.
std::vector<Preset> readPresets() {
    const CommandResult triples = run(quote(KESTRUNE_SORDI) + " -i turtle -o ntriples " +
                                      quote(bundleDir() + "/presets.ttl"));
    const std::string lv2 = "<http://lv2plug.in/ns/lv2core#";
    const std::string pset = "<http://lv2plug.in/ns/ext/presets#";
    std::map<std::string, Preset> presets;
    std::map<std::string, std::string> portOwner;
    std::map<std::string, std::pair<std::string, std::string>> portValues;
    std::istringstream lines(triples.output);
    std::string line;
    // Takes the text between the first two double quotes, so a typed literal such as "0.5"
    // followed by a datatype gives 0.5.
    auto literal = [](const std::string& object) {
        const auto open = object.find('"');
        const auto close = object.find('"', open + 1);
        return object.substr(open + 1, close - open - 1);
    };
    while (std::getline(lines, line)) {
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        // Lines with fewer than two spaces, such as blank ones, hold no triple.
        if (a == std::string::npos || b == std::string::npos) {
            continue;
        }
        const std::string subject = line.substr(0, a);
        const std::string predicate = line.substr(a + 1, b - a - 1);
        // The object stops before the " ." that ends the statement.
        const std::string object = line.substr(b + 1, line.rfind(" .") - b - 1);
        if (predicate == lv2 + "appliesTo>") {
            // Drops the angle brackets around the plug-in IRI.
            presets[subject].plugin = object.substr(1, object.size() - 2);
        } else if (predicate == "<http://www.w3.org/2000/01/rdf-schema#label>") {
            presets[subject].label = literal(object);
        } else if (predicate == lv2 + "port>") {
            // Keyed by port node, since a node's symbol and value lines may come before or after
            // the line that links it to its preset.
            portOwner[object] = subject;
        } else if (predicate == lv2 + "symbol>") {
            portValues[subject].first = literal(object);
        } else if (predicate == pset + "value>") {
            portValues[subject].second = literal(object);
        }
    }
    for (const auto& [node, owner] : portOwner) {
        // Within a preset, ports follow the order of their node names.
        presets[owner].ports.push_back(portValues[node]);
    }
    std::vector<Preset> list;
    for (auto& [uri, preset] : presets) {
        list.push_back(preset);
    }
    return list;
}

std::vector<std::vector<float>> samplesOf(const std::string& path) {
    render::AudioBuffer buffer;
    std::string error;
    // A read error is reported without stopping the test.
    if (!render::readAudioFile(path, buffer, error)) {
        ADD_FAILURE() << error;
    }
    return buffer.channels;
}

void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels) {
    render::AudioBuffer buffer;
    buffer.channels = channels;
    std::string error;
    ASSERT_TRUE(render::writeFloatAudioFile(path, buffer, error)) << error;
}

// For each plug-in, the same drums go to lv2apply, together with the side-chain noise, and to
// kestrune-render through the VST 2 build with the matching program; the two outputs must match
// sample for sample.
TEST(Lv2Bundle, Lv2applyAtEveryPresetEqualsKestruneRenderWithThatProgram) {
    REQUIRE_TOOL(KESTRUNE_LV2APPLY, "lilv-utils");
    REQUIRE_TOOL(KESTRUNE_SORDI, "sordi");
#ifdef KESTRUNE_SANITIZED_BUILD
    GTEST_SKIP() << "lv2apply cannot load a DSP binary built with a sanitizer; the native build "
                    "runs this comparison";
#endif
    const std::vector<Preset> presets = readPresets();
    ASSERT_EQ(presets.size(), 8u);

    // Drums over quiet noise on the inputs; on the side-chain inputs loud noise, which the Key
    // control's default (the input itself) must ignore.
    const auto drums = enginetest::drumSignal(2, 2 * 44100, enginetest::testSeed());
    // A fixed seed gives the same key noise on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> loud(-0.9f, 0.9f);
    std::vector<float> keyNoise(drums[0].size());
    for (float& v : keyNoise) {
        v = loud(random);
    }
    struct Plugin {
        const char* uri;
        const char* vst;
        int channels;
    };
    const Plugin plugins[] = {{lv2::kStereoUri, "Kestrune_ST", 2},
                              {lv2::kMonoUri, "Kestrune_mono", 1}};
    for (const Plugin& plugin : plugins) {
        // The mono plug-in gets only the first drum channel.
        std::vector<std::vector<float>> main(drums.begin(), drums.begin() + plugin.channels);
        // For lv2apply, the side-chain channels follow the main ones, each carrying the same
        // noise; the VST render gets only the main file, so equal output shows the key is ignored.
        std::vector<std::vector<float>> withKey = main;
        for (int c = 0; c < plugin.channels; ++c) {
            withKey.push_back(keyNoise);
        }
        const std::string name = plugin.channels == 2 ? "stereo" : "mono";
        const std::string mainFile = outputPath("lv2-input-" + name + ".wav");
        const std::string keyedFile = outputPath("lv2-input-" + name + "-with-key.wav");
        writeFloatWav(mainFile, main);
        writeFloatWav(keyedFile, withKey);

        int checked = 0;
        for (const Preset& preset : presets) {
            if (preset.plugin != plugin.uri) {
                continue;
            }
            SCOPED_TRACE(name + " \"" + preset.label + "\"");
            EXPECT_EQ(preset.ports.size(), static_cast<std::size_t>(lv2::kSettingCount));
            std::string controls;
            for (const auto& [symbol, value] : preset.ports) {
                // Values go on the command line as written in the Turtle, one -c pair per port.
                controls += " -c " + symbol + " " + value;
            }
            const std::string lv2Out = outputPath("lv2apply-" + name + "-" + preset.label + ".wav");
            const std::string vstOut = outputPath("render-" + name + "-" + preset.label + ".wav");
            const CommandResult applied =
                run(lv2Path() + quote(KESTRUNE_LV2APPLY) + " -i " + quote(keyedFile) + " -o " +
                    quote(lv2Out) + controls + " " + plugin.uri);
            ASSERT_EQ(applied.status, 0) << applied.output;
            // lv2apply runs the plug-in one frame per call; the renderer does the same.
            const CommandResult rendered = run(
                quote(KESTRUNE_RENDER) + " " +
                quote(testhost::PluginLibrary::builtPlugin(plugin.vst)) + " " + quote(mainFile) +
                " " + quote(vstOut) + " --program " + quote(preset.label) + " --block 1 --quiet");
            ASSERT_EQ(rendered.status, 0) << rendered.output;
            const auto lv2Samples = samplesOf(lv2Out);
            const auto vstSamples = samplesOf(vstOut);
            // The output must have one channel per main channel.
            ASSERT_EQ(lv2Samples.size(), static_cast<std::size_t>(plugin.channels));
            EXPECT_EQ(lv2test::firstDifference(lv2Samples, vstSamples), -1)
                << lv2Out << " against " << vstOut;
            // A run with no -c at all leaves every port at its Turtle default, which must render
            // the same as the init program.
            if (preset.label == "init") {
                // The ports' Turtle defaults are the "init" program too.
                const std::string defaultsOut = outputPath("lv2apply-" + name + "-defaults.wav");
                const CommandResult defaults =
                    run(lv2Path() + quote(KESTRUNE_LV2APPLY) + " -i " + quote(keyedFile) + " -o " +
                        quote(defaultsOut) + " " + plugin.uri);
                ASSERT_EQ(defaults.status, 0) << defaults.output;
                EXPECT_EQ(lv2test::firstDifference(samplesOf(defaultsOut), vstSamples), -1)
                    << defaultsOut << " against " << vstOut;
            }
            ++checked;
        }
        // Each plug-in must have one preset per factory program.
        EXPECT_EQ(checked, kGateProgramCount);
    }
}

// The install script puts the bundle where lilv finds it (here into folders of the test output
// rather than the home folder).
TEST(Lv2Bundle, InstallScriptPutsTheBundleWhereHostsFindIt) {
    REQUIRE_TOOL(KESTRUNE_LV2LS, "lilv-utils");
    // HOME points into the test output so the script touches no real home folder, and rm -rf makes
    // each run start with no earlier install.
    const std::string home = outputPath("install-home");
    const std::string lv2Folder = home + "/lv2";
    run("rm -rf " + quote(home));
    const CommandResult installed =
        run("HOME=" + quote(home) + " bash " +
            quote(std::string(KESTRUNE_SOURCE_DIR) + "/scripts/install-plugins.sh") + " --build " +
            quote(KESTRUNE_BUILD_DIR) + " --lv2 " + quote(lv2Folder) + " " + quote(home + "/vst"));
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_NE(installed.output.find("installed Kestrune.lv2 into " + lv2Folder), std::string::npos)
        << installed.output;
    // LV2_PATH names only the install folder, so the listing proves the installed copy is the one
    // found.
    const CommandResult list = run("LV2_PATH=" + quote(lv2Folder) + " " + quote(KESTRUNE_LV2LS));
    EXPECT_EQ(list.output, std::string(lv2::kMonoUri) + "\n" + lv2::kStereoUri + "\n");
    // Installing again replaces the bundle.
    EXPECT_EQ(run("HOME=" + quote(home) + " bash " +
                  quote(std::string(KESTRUNE_SOURCE_DIR) + "/scripts/install-plugins.sh") +
                  " --build " + quote(KESTRUNE_BUILD_DIR) + " --lv2 " + quote(lv2Folder) + " " +
                  quote(home + "/vst"))
                  .status,
              0);
}

// ---- the DSP binary ----

TEST(Lv2Bundle, DspBinaryExportsItsEntryAloneAndNeedsOnlyTheRuntimes) {
    const std::string binary = quote(bundleDir() + "/" + lv2::kDspBinary);
    // nm -D --defined-only lists the symbols the binary exports, one per line.
    const CommandResult exported = run("nm -D --defined-only " + binary);
    ASSERT_EQ(exported.status, 0) << exported.output;
    std::istringstream lines(exported.output);
    std::string line;
    std::vector<std::string> names;
    while (std::getline(lines, line)) {
        // The name is the last word; with no space, rfind gives npos, and npos + 1 wraps to 0,
        // taking the whole line.
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"lv2_descriptor"});

    // Each NEEDED line of readelf -d names a library between square brackets.
    const CommandResult needed = run("readelf -d " + binary);
    ASSERT_EQ(needed.status, 0) << needed.output;
    const std::set<std::string> allowed = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                           "libc.so.6"};
    std::istringstream dynamic(needed.output);
    int libraries = 0;
    while (std::getline(dynamic, line)) {
        if (line.find("(NEEDED)") == std::string::npos) {
            continue;
        }
        const auto open = line.find('[');
        const std::string library = line.substr(open + 1, line.find(']') - open - 1);
#ifdef KESTRUNE_SANITIZED_BUILD
        // A sanitizer build carries the sanitizer's runtime.
        if (library.rfind("libasan.", 0) == 0 || library.rfind("libubsan.", 0) == 0 ||
            library.rfind("libtsan.", 0) == 0) {
            continue;
        }
#endif
        // Every needed library must be one of the four runtimes.
        EXPECT_TRUE(allowed.count(library) == 1) << library;
        ++libraries;
    }
    // Makes sure at least one NEEDED line was found, so the loop above did not pass with nothing
    // to check.
    EXPECT_GT(libraries, 0);

    // Nothing that waits: no lock, no thread, no condition anywhere in the binary.
    const CommandResult imported = run("nm -D --undefined-only " + binary);
    // A plain substring search over the whole undefined-symbol listing: any imported name that
    // contains one of these words fails.
    for (const char* word : {"mutex", "pthread", "sem_", "cond", "lock", "sleep", "futex"}) {
        EXPECT_EQ(imported.output.find(word), std::string::npos) << word << "\n" << imported.output;
    }
}

} // namespace
} // namespace kestrune
