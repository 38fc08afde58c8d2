// Writes the Turtle files of Kestrune.lv2 from the engine's parameter table, its mappings and its
// factory programs, so that names, ranges, defaults, units and presets are stated once, in the
// engine and in lv2/PortTable:
//
//   kestrune-lv2-turtle OUTPUT_FOLDER [--ui]
//
// writes manifest.ttl, kestrune-stereo.ttl, kestrune-mono.ttl and presets.ttl; --ui adds the
// editors (kestrune_ui_st.so, kestrune_ui_mono.so) to the manifest and to the plug-ins.

#include "engine/GateProgram.h"
#include "engine/ValueMappings.h"
#include "lv2/PortTable.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#ifndef KESTRUNE_LV2_MINOR_VERSION
#error "KESTRUNE_LV2_MINOR_VERSION and KESTRUNE_LV2_MICRO_VERSION come from the project version"
#endif

namespace kestrune::lv2 {

namespace {

// One entry per plug-in: its URI and display name, the Turtle file that describes it, its channel
// count, and the UI URI and binary that are written only when --ui is given.
struct PluginInfo {
    const char* uri;
    const char* name;
    const char* file;
    int channels;
    const char* uiUri;
    const char* uiBinary;
};

// Stereo first, then mono; this order sets the order of the plug-ins in manifest.ttl and
// presets.ttl, and main writes one description file per entry.
constexpr std::array<PluginInfo, 2> kPlugins = {{
    {kStereoUri, kStereoName, "kestrune-stereo.ttl", 2, kStereoUiUri, kStereoUiBinary},
    {kMonoUri, kMonoName, "kestrune-mono.ttl", 1, kMonoUiUri, kMonoUiBinary},
}};

// Written at the top of every generated file. Each prefixed name used below (doap:, lv2:, pset:,
// ui:, units: and so on) must be declared here, or the Turtle will not parse.
constexpr const char* kPrefixes = R"(@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix foaf: <http://xmlns.com/foaf/0.1/> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
)";

// The unit of the Ratio ports. pluginTurtle declares it as a units:Unit in each plug-in file, and
// unitOf refers to it in angle brackets.
constexpr const char* kRatioUnit = "urn:morvettle:kestrune:unit:ratio";

// A float32 as the shortest decimal that reads back as the same float32, always with a point
// (a Turtle decimal, never an exponent).
std::string number(float value) {
    // With the fixed format and no precision, to_chars writes the shortest digits that read back
    // as the same float. The buffer is wider than the largest float32 written out in fixed form,
    // which is about 40 characters.
    std::array<char, 64> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    std::string out(text.data(), result.ptr);
    // Whole values such as -60 come out as "-60". Adding ".0" makes them "-60.0", which Turtle
    // reads as a decimal rather than an integer.
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

// Builds a Turtle string literal. Only double quotes and backslashes get a backslash; every other
// character is copied as it is.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') {
            out += '\\';
        }
        out += *c;
    }
    return out + "\"";
}

// Lowercase letters and digits are kept and uppercase letters are folded to lowercase. Any run of
// other characters becomes one hyphen, except at the start. For example, "Vocal Gate 2" becomes
// "vocal-gate-2", and "Drums (Tight)" becomes "drums-tight-". Names that differ only in case or
// punctuation give the same slug. The plug-in URI prefix keeps stereo and mono presets apart.
std::string presetUri(const PluginInfo& plugin, const char* programName) {
    std::string slug;
    for (const char* c = programName; *c != '\0'; ++c) {
        const char ch = *c;
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
            slug += ch;
        } else if (ch >= 'A' && ch <= 'Z') {
            slug += static_cast<char>(ch - 'A' + 'a');
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    return std::string(plugin.uri) + ":preset:" + slug;
}

// Toggle ports have no unit and map to the empty string. writeControlPorts never asks for the unit
// of a toggle.
std::string unitOf(Unit unit) {
    switch (unit) {
    case Unit::Decibel:
        return "units:db";
    case Unit::Milliseconds:
        return "units:ms";
    case Unit::Hertz:
        return "units:hz";
    case Unit::Ratio:
        return std::string("<") + kRatioUnit + ">";
    case Unit::Toggle:
        break;
    }
    return "";
}

// What the ends of some ranges mean, from the engine's own display texts.
std::string rangeComment(int engineIndex) {
    std::array<char, kDisplayTextCapacity> text{};
    switch (engineIndex) {
    case kParamRelease:
        formatRelease(0.0f, text.data());
        return std::string("The lowest value selects the automatic short release (") + text.data() +
               ").";
    case kParamRange:
        formatRange(0.0f, text.data());
        return std::string("The lowest value means no floor at all (") + text.data() + ").";
    case kParamLowPass:
        formatLowPass(1.0f, text.data());
        return std::string("The highest value switches the low-pass of the key out (") +
               text.data() + ").";
    case kParamHighPass:
        formatHighPass(0.0f, text.data());
        return std::string("The lowest value switches the high-pass of the key out (") +
               text.data() + ").";
    default:
        return "";
    }
}

void writeScalePoints(std::ostream& out, const char* offText, const char* onText) {
    out << "        lv2:scalePoint [ rdfs:label " << quoted(offText) << " ; rdf:value 0.0 ] ,\n"
        << "            [ rdfs:label " << quoted(onText) << " ; rdf:value 1.0 ] ;\n";
}

// Opens the port list with the Key port. Every later port, including the audio ports, starts with
// ", [", so the Key port must be written first. The list is left open, and pluginTurtle ends it
// with a full stop.
void writeControlPorts(std::ostream& out) {
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kKeyPort << " ;\n"
        << "        lv2:symbol " << quoted(kKeySymbol) << " ;\n"
        << "        lv2:name " << quoted(kKeyName) << " ;\n"
        << "        rdfs:comment \"What keys the gate: the input itself or the side-chain input.\" "
           ";\n"
        << "        lv2:default 0 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 1 ;\n"
        << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
    // Key is declared as an integer enumeration with two labelled points, so a host can offer it
    // as a choice between Input and Side-chain.
    out << "        lv2:scalePoint [ rdfs:label " << quoted(kKeyInputText) << " ; rdf:value 0 ] ,\n"
        << "            [ rdfs:label " << quoted(kKeySideChainText) << " ; rdf:value 1 ]\n"
        << "    ] ";

    // The setting ports get indexes 1 to 10 in kSettings order. Their minimum and maximum are the
    // mappings at 0 and 1, and their default is the "init" program's value.
    for (int s = 0; s < kSettingCount; ++s) {
        const ControlPort& port = kSettings[s];
        out << ", [\n"
            << "        a lv2:InputPort , lv2:ControlPort ;\n"
            << "        lv2:index " << kFirstSettingPort + s << " ;\n"
            << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
            << "        lv2:name " << quoted(gateParamName(port.engineIndex)) << " ;\n";
        const std::string comment = rangeComment(port.engineIndex);
        if (!comment.empty()) {
            out << "        rdfs:comment " << quoted(comment.c_str()) << " ;\n";
        }
        out << "        lv2:default " << number(portDefault(s)) << " ;\n"
            << "        lv2:minimum " << number(portMinimum(s)) << " ;\n"
            << "        lv2:maximum " << number(portMaximum(s)) << " ;\n";
        // A toggle gets 0 and 1 as labelled scale points. The Key Listen switch uses its own
        // texts; any other toggle gets the duck texts, and in kSettings that is only Duck.
        if (port.unit == Unit::Toggle) {
            out << "        lv2:portProperty lv2:toggled ;\n";
            if (port.engineIndex == kParamKeyListen) {
                writeScalePoints(out, kKeyListenOffText, kKeyListenOnText);
            } else {
                writeScalePoints(out, kDuckOffText, kDuckOnText);
            }
        } else {
            // Only non-toggle ports carry a unit. In kSettings only lpf and hpf are marked
            // logarithmic.
            if (port.logarithmic) {
                out << "        lv2:portProperty pprops:logarithmic ;\n";
            }
            out << "        units:unit " << unitOf(port.unit) << " ;\n";
        }
        out << "    ] ";
    }

    // The gain output at index 11 spans kRangeFloorDb to kGainCeilingDb (-100 to 40 dB), the same
    // limits that gainPortValue clamps to.
    out << ", [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << kGainPort << " ;\n"
        << "        lv2:symbol " << quoted(kGainSymbol) << " ;\n"
        << "        lv2:name " << quoted(kGainName) << " ;\n"
        << "        rdfs:comment \"The largest gain the gate applied in the last processing "
           "call.\" ;\n"
        << "        lv2:default 0.0 ;\n"
        << "        lv2:minimum " << number(kRangeFloorDb) << " ;\n"
        << "        lv2:maximum " << number(kGainCeilingDb) << " ;\n"
        << "        units:unit units:db\n"
        << "    ] ";
}

// Continues the open port list. A side-chain port also gets lv2:isSideChain.
void writeAudioPort(std::ostream& out, bool input, int index, const char* symbol, const char* name,
                    bool sideChain) {
    out << ", [\n"
        << "        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(symbol) << " ;\n"
        << "        lv2:name " << quoted(name);
    if (sideChain) {
        out << " ;\n        lv2:portProperty lv2:isSideChain";
    }
    out << "\n    ] ";
}

// Inputs come first, then outputs, then side-chain inputs, with indexes from PortTable. In stereo
// these are 12 and 13 in, 14 and 15 out, and 16 and 17 side-chain; in mono they are 12, 13 and 14.
void writeAudioPorts(std::ostream& out, int channels) {
    struct Names {
        const char* symbol;
        const char* name;
    };
    const Names stereoIn[] = {{"in_l", "In L"}, {"in_r", "In R"}};
    const Names stereoOut[] = {{"out_l", "Out L"}, {"out_r", "Out R"}};
    const Names stereoKey[] = {{"sidechain_l", "Side-chain L"}, {"sidechain_r", "Side-chain R"}};
    const Names monoIn[] = {{"in", "In"}};
    const Names monoOut[] = {{"out", "Out"}};
    const Names monoKey[] = {{"sidechain", "Side-chain"}};
    const Names* in = channels == 2 ? stereoIn : monoIn;
    const Names* outs = channels == 2 ? stereoOut : monoOut;
    const Names* key = channels == 2 ? stereoKey : monoKey;
    for (int c = 0; c < channels; ++c) {
        writeAudioPort(out, true, inputPort(c), in[c].symbol, in[c].name, false);
    }
    for (int c = 0; c < channels; ++c) {
        writeAudioPort(out, false, outputPort(channels, c), outs[c].symbol, outs[c].name, false);
    }
    for (int c = 0; c < channels; ++c) {
        writeAudioPort(out, true, sideChainPort(channels, c), key[c].symbol, key[c].name, true);
    }
}

// Each plug-in file declares the ratio unit and the project again, then the plug-in itself. The
// port list opened by writeControlPorts stays open through writeAudioPorts and is closed only on
// the line after them.
std::string pluginTurtle(const PluginInfo& plugin, bool withUi) {
    std::ostringstream out;
    out << kPrefixes << "\n"
        << "<" << kRatioUnit << ">\n"
        << "    a units:Unit ;\n"
        << "    rdfs:label \"ratio\" ;\n"
        << "    units:symbol \":1\" ;\n"
        << "    units:render \"%.2f:1\" .\n\n";
    out << "<" << kUriBase << ">\n"
        << "    a doap:Project ;\n"
        << "    doap:name \"Kestrune\" ;\n"
        << "    doap:license <https://spdx.org/licenses/MIT> ;\n"
        << "    doap:maintainer [ foaf:name \"Morvettle\" ] .\n\n";
    out << "<" << plugin.uri << ">\n"
        << "    a lv2:Plugin , lv2:GatePlugin ;\n"
        << "    doap:name " << quoted(plugin.name) << " ;\n"
        << "    doap:license <https://spdx.org/licenses/MIT> ;\n"
        << "    lv2:project <" << kUriBase << "> ;\n"
        << "    rdfs:comment \"Key-filtered gate, expander and ducker with a side-chain key input. "
           "It adds no latency.\" ;\n"
        << "    lv2:minorVersion " << KESTRUNE_LV2_MINOR_VERSION << " ;\n"
        << "    lv2:microVersion " << KESTRUNE_LV2_MICRO_VERSION << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    // Without --ui, the description names no UI at all.
    if (withUi) {
        out << "    ui:ui <" << plugin.uiUri << "> ;\n";
    }
    writeControlPorts(out);
    writeAudioPorts(out, plugin.channels);
    out << ".\n";
    return out.str();
}

// Writes every factory program once for each plug-in, so 2 plug-ins and N programs give 2N
// presets. Each value is the program's normalised value turned into a port value by portValueFor.
// checkPrograms has already confirmed that each of these maps back exactly. The Key port is not
// part of any preset.
std::string presetsTurtle() {
    std::ostringstream out;
    out << kPrefixes;
    const auto programs = makeFactoryPrograms();
    for (const PluginInfo& plugin : kPlugins) {
        for (const GateProgram& program : programs) {
            out << "\n<" << presetUri(plugin, program.name.data()) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
                << "    rdfs:label " << quoted(program.name.data()) << " ;\n"
                << "    lv2:port ";
            // The first port opens with "[", and each later one with " , [".
            for (int s = 0; s < kSettingCount; ++s) {
                const float value = program.values[kSettings[s].engineIndex];
                out << (s == 0 ? "[\n" : " , [\n") << "        lv2:symbol "
                    << quoted(kSettings[s].symbol) << " ;\n"
                    << "        pset:value " << number(portValueFor(s, value)) << "\n    ]";
            }
            out << " .\n";
        }
    }
    return out.str();
}

// Links each plug-in to the DSP binary and to its own description file. Each preset is listed
// again, pointing to presets.ttl, so a host can find the presets from the manifest alone. These
// URIs match the ones in presets.ttl because both come from presetUri with the same arguments.
std::string manifestTurtle(bool withUi) {
    std::ostringstream out;
    out << kPrefixes;
    const auto programs = makeFactoryPrograms();
    for (const PluginInfo& plugin : kPlugins) {
        out << "\n<" << plugin.uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << kDspBinary << "> ;\n"
            << "    rdfs:seeAlso <" << plugin.file << "> .\n";
        for (const GateProgram& program : programs) {
            out << "\n<" << presetUri(plugin, program.name.data()) << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
                << "    rdfs:seeAlso <presets.ttl> .\n";
        }
    }
    if (withUi) {
        // The panel is embedded in the host's window (ui:parent), or shown in a window of its
        // own (ui:showInterface), and driven by idle calls; the gain output reaches it as port
        // events.
        for (const PluginInfo& plugin : kPlugins) {
            // The port notification asks the host to send the gain output to the UI as plain float
            // values.
            out << "\n<" << plugin.uiUri << ">\n"
                << "    a ui:X11UI ;\n"
                << "    ui:binary <" << plugin.uiBinary << "> ;\n"
                << "    lv2:requiredFeature ui:idleInterface ;\n"
                << "    lv2:optionalFeature ui:parent , ui:touch , ui:resize , ui:noUserResize ;\n"
                << "    lv2:extensionData ui:idleInterface , ui:showInterface ;\n"
                << "    ui:portNotification [\n"
                << "        ui:plugin <" << plugin.uri << "> ;\n"
                << "        lv2:symbol " << quoted(kGainSymbol) << " ;\n"
                << "        ui:protocol ui:floatProtocol\n"
                << "    ] .\n";
        }
    }
    return out.str();
}

// Opening with truncation replaces any earlier file, and binary mode writes the newlines
// unchanged. Checking the stream after close catches a failure to open, write or flush. The
// function reports the path and returns false rather than throwing.
bool writeFile(const std::string& folder, const char* name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "kestrune-lv2-turtle: cannot write " << path << "\n";
        return false;
    }
    return true;
}

// A program value that no port value reproduces would make the preset differ from the program:
// refuse to write such a bundle.
bool checkPrograms() {
    // Every program and every setting is checked, and each mismatch is reported, not only the
    // first. The comparison is exact float equality between the program's value and the value read
    // back from its port value.
    bool exact = true;
    for (const GateProgram& program : makeFactoryPrograms()) {
        for (int s = 0; s < kSettingCount; ++s) {
            const float value = program.values[kSettings[s].engineIndex];
            if (valueFromUnit(s, portValueFor(s, value)) != value) {
                std::cerr << "kestrune-lv2-turtle: program \"" << program.name.data() << "\" "
                          << kSettings[s].symbol << " = " << value << " has no exact port value\n";
                exact = false;
            }
        }
    }
    return exact;
}

} // namespace

} // namespace kestrune::lv2

int main(int argc, char** argv) {
    using namespace kestrune::lv2;
    // Accepts exactly one folder, optionally followed by the literal "--ui". Anything else prints
    // the usage and exits with 2.
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--ui") != 0)) {
        std::cerr << "usage: kestrune-lv2-turtle OUTPUT_FOLDER [--ui]\n";
        return 2;
    }
    const std::string folder = argv[1];
    const bool withUi = argc == 3;
    // The check runs before any file is written, so a program without an exact port value leaves
    // the folder untouched and exits with 1.
    if (!checkPrograms()) {
        return 1;
    }
    bool written = writeFile(folder, "manifest.ttl", manifestTurtle(withUi));
    for (const PluginInfo& plugin : kPlugins) {
        // writeFile comes before "&& written", so every file is still attempted after an earlier
        // failure. The exit code is 1 if any write failed.
        written = writeFile(folder, plugin.file, pluginTurtle(plugin, withUi)) && written;
    }
    written = writeFile(folder, "presets.ttl", presetsTurtle()) && written;
    return written ? 0 : 1;
}
